// Parsing the category data of die models: what is recorded, and every
// message a broken data file stops with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/power/pdev/categories/category_fixture.h"

// Passes calls on to two const member functions of PDEV_MANAGER, so that
// PathBuildersReplaceTheirOutputAndRefuseANullStart can hand them small maps built by hand. The
// other tests reach path building through a lookup that parses a die model.
class PDEV_MANAGER_TEST_ACCESS {
 public:
  // parent_map goes from a category's name to the node of its parent; a null node marks a root and
  // ends the climb. The path comes out top down with the molecule last: LOGIC under ROOT with
  // molecule LUT gives ROOT, LOGIC, LUT.
  static void build_category_path(const PDEV_MANAGER& manager, UTN_DAG_NODE category_node,
                                  UTN_MICRO_TNODES_ENUM molecule,
                                  const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE>& parent_map,
                                  std::vector<PE_HIER_CATEGORY_ENUM>& category_path) {
    manager.build_category_path(category_node, molecule, parent_map, category_path);
  }
  // Climbs from the leaf and pairs nodes as it goes, a value first and then its key. This map is
  // keyed by node, not by name, because one attribute name may occur more than once in a tree, as
  // MODE does for FF in AttributeMapsAndPathsOfNestedDefinitions.
  static void build_attribute_map(const PDEV_MANAGER& manager, UTN_DAG_NODE attribute_leaf,
                                  const std::unordered_map<UTN_DAG_NODE, UTN_DAG_NODE>& attribute_parent_map,
                                  PDEV_ATTRIBUTE_MAP& attribute_map) {
    manager.build_attribute_map(attribute_leaf, attribute_parent_map, attribute_map);
  }
};

namespace {

// Category data with the given default list and hierarchy members.
std::string model(const std::string& defaults, const std::string& hierarchy) {
  // Both arguments are the members of a JSON object without its outer braces, so an empty string
  // gives an empty object. Both tags are present in the result; rows that need a tag to be absent
  // write their JSON by hand.
  return R"({"CATEGORY_DEFAULTS": {)" + defaults + R"(}, "CATEGORY_HIERARCHY": {)" + hierarchy + "}}";
}

// ROOT (default) over two leaf categories: LOGIC with LUT and FF, MEMORY with
// RAM defined per MODE.
const std::string k_valid_model = model(R"("ROOT": "")", R"(
    "ROOT_CATEGORY": {"ROOT": ""},
    "ROOT": {"LOGIC": "", "MEMORY": ""},
    "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": "", "FF": ""}}},
    "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": {"MODE": {"SP": "", "DP": ""}}}}},
    "UNREACHED": {"NOT_A_CATEGORY": ""})");

// Z0, parsed before a broken die model: categories of its own, CORE over CLK.
const std::string k_earlier_model = model(R"("CORE": "")", R"("ROOT_CATEGORY": {"CORE": ""},
    "CORE": {"CLK": ""}, "CLK": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})");
// Z9, asked after the stop: ROOT2 over IO, with a plain and an
// attribute-dependent molecule.
const std::string k_later_model = model(R"("ROOT2": "")", R"("ROOT_CATEGORY": {"ROOT2": ""},
    "ROOT2": {"IO": ""}, "IO": {"LEAF_CATEGORY": {"TOP": {"FF": "", "RAM": {"MODE": {"SP": ""}}}}})");

// The coverage and cycle messages show a category by its display name (Memory), while the parse
// messages show the enum name (MEMORY). This one is for a leaf category outside the defaults that
// is met after a covered branch: ROOT and LOGIC default, MEMORY not.
const std::string k_leaf_category_memory_not_default =
    "Leaf category Memory is not default, but is listed under some parent default node that has another "
    "branch that is covered by defaults. Either all branches or no branches under a default node should be "
    "covered by defaults for power to be reported correctly.";
// The opposite order of the same mix: a default category met after an uncovered branch, as with
// ROOT and MEMORY default and LOGIC not. Tests compare the whole text, so a change of wording in
// the manager has to be made here too.
const std::string k_category_memory_default =
    "Category Memory is default, but is listed under a some parent default node that has another branch "
    "that isn't covered by defaults. Either all branches or no branches under a default node should be "
    "covered by defaults for power to be reported correctly.";

// Tests of this class describe a die model as JSON, open a manager and trigger the parse with a
// first lookup. An internal error comes back from error_of as text, and "(no internal error)"
// stands for a call that ran through. Names accepted as categories come from the category list
// given to open().
class CategoryParseTest : public CategoryTest {
 protected:
  // What a stop must leave behind. On `manager`, `question` stops with
  // `expected`, and asked again stops the same way; the manager's category
  // state stays as it was before. Then the sound die model Z9 parses, and
  // the manager answers and holds what `reference` (a manager that asked
  // the same before, but not the broken question) does.
  void expect_stop_changes_nothing(CATEGORY_TEST_MANAGER& manager, CATEGORY_TEST_MANAGER& reference,
                                   const std::function<void()>& question, const std::string& expected) {
    // Taken before the first attempt, so it holds whatever the manager had parsed by then, such as
    // Z0 or Z1. A snapshot taken later could already contain leftovers of the stop.
    const CATEGORY_STATE before = manager.category_state();
    // The second attempt shows that the first left no half-parsed entry behind. Such an entry
    // could make the repeat succeed, or stop at a different check with another message.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(error_of(question), expected) << "attempt " << attempt;
      EXPECT_TRUE(manager.category_state() == before) << "attempt " << attempt;
    }
    // Both managers parse Z9, so that their states can be compared at the end. Z9 must have been
    // added by the calling test, with k_later_model as its data.
    for (CATEGORY_TEST_MANAGER* m : {&manager, &reference}) {
      // The two checks run inside error_of, so an internal error in a lookup shows up as a text
      // mismatch here and the loop still goes on to the other manager.
      EXPECT_EQ(error_of([&] {
                  EXPECT_EQ(
                      m->get_molecule_category(PE2(key("TOP"), key("FF")), key("Z9"), "cfg").category_path,
                      path({"ROOT2", "IO", "FF"}));
                  // RAM is attribute-dependent in Z9, so the question has to carry MODE = SP to
                  // select a path. The plain FF above is found without attributes.
                  EXPECT_EQ(m->get_molecule_category(PE2(key("TOP"), key("RAM"), {{key("MODE"), key("SP")}}),
                                                     key("Z9"), "cfg")
                                .category_path,
                            path({"ROOT2", "IO", "RAM"}));
                }),
                "(no internal error)");
    }
    // Equal answers alone would not reveal a stray root, default or parent left by the broken die
    // model. Comparing the full state with a manager that never saw that model does.
    EXPECT_TRUE(manager.category_state() == reference.category_state());
  }
};

TEST_F(CategoryParseTest, RecordsRootsHierarchyParentsAndCache) {
  add_die_model("Z1", "m1", k_valid_model);
  auto manager = open();
  // The first lookup parses the whole of Z1, not just LUT, which is why the getters below can be
  // checked for every category of the model.
  const PDEV_PE_CATEGORY_INFO& lut =
      manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");

  EXPECT_EQ(manager->get_root_categories(), (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("ROOT")}));
  EXPECT_EQ(manager->get_default_categories(), (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("ROOT")}));
  const auto& hierarchy = manager->get_category_hierarchy();
  // The three are ROOT, LOGIC and MEMORY. UNREACHED has a definition, but no path from a root
  // leads to it, so it gets no entry and its child NOT_A_CATEGORY is never converted; a conversion
  // would stop the parse, as the row root_not_a_category shows.
  EXPECT_EQ(hierarchy.size(), 3u);  // molecules have no entry of their own
  EXPECT_EQ(hierarchy.at(category("ROOT")),
            (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("LOGIC"), category("MEMORY")}));
  EXPECT_EQ(hierarchy.at(category("LOGIC")),
            (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("LUT"), category("FF")}));
  EXPECT_EQ(hierarchy.at(category("MEMORY")), (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("RAM")}));
  // A root is recorded too, with the invalid value as its parent. That lets a later die model that
  // puts the root under another category be noticed; the message then reads "Old INVALID".
  EXPECT_EQ(manager->category_parent_map().at(key("ROOT")), UTN_MICRO_TNODES_INVALID);
  EXPECT_EQ(manager->category_parent_map().at(key("MEMORY")), key("ROOT"));

  EXPECT_FALSE(lut.is_attribute_dependent);
  // A molecule without attributes has a single path, stored under the empty attribute map. Code
  // that looks up by attributes can therefore treat both kinds of molecule alike.
  ASSERT_EQ(lut.category_paths.size(), 1u);
  EXPECT_TRUE(lut.category_paths.begin()->first.empty());
  EXPECT_EQ(lut.category_paths.begin()->second, path({"ROOT", "LOGIC", "LUT"}));
  // The one path is found by its key, and the map grows as any other would.
  EXPECT_EQ(lut.category_paths.at(PDEV_ATTRIBUTE_MAP()), path({"ROOT", "LOGIC", "LUT"}));
  // Works on a copy, so the entry held by the manager stays at one path. With the three values of
  // MODE the copy ends up with four entries.
  PDEV_PE_CATEGORY_INFO grown = lut;
  for (const char* value : {"A", "B", "C"})
    grown.category_paths.emplace(PDEV_ATTRIBUTE_MAP{{key("MODE"), key(value)}}, path({"ROOT"}));
  // Copying an unordered_map copies its load factor limit as well. Were the limit raised for the
  // single entry, the copy would inherit it and could crowd many entries into few buckets as it
  // grows.
  EXPECT_EQ(lut.category_paths.max_load_factor(), decltype(lut.category_paths)().max_load_factor());
  EXPECT_LE(grown.category_paths.load_factor(), grown.category_paths.max_load_factor());
  EXPECT_EQ(grown.category_paths.at(PDEV_ATTRIBUTE_MAP()), path({"ROOT", "LOGIC", "LUT"}));

  const PDEV_PE_CATEGORY_INFO& ram =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  EXPECT_TRUE(ram.is_attribute_dependent);
  // One entry for each value of MODE. Both lead to the same category path, since the path depends
  // on where the molecule is listed and the attributes only select the entry.
  ASSERT_EQ(ram.category_paths.size(), 2u);
  EXPECT_EQ(ram.category_paths.at({{key("MODE"), key("SP")}}), path({"ROOT", "MEMORY", "RAM"}));
  EXPECT_EQ(ram.category_paths.at({{key("MODE"), key("DP")}}), path({"ROOT", "MEMORY", "RAM"}));
}

TEST_F(CategoryParseTest, AttributeMapsAndPathsOfNestedDefinitions) {
  // RAM: {MODE: SP, WIDTH: W18}, {MODE: SP, WIDTH: W36}, {MODE: TDP}; FF
  // under a path that repeats MODE keeps the upper value; DSP under the
  // root itself gets a two-element path.
  add_die_model("Z1", "m1", model(R"("ROOT": "")", R"(
      "ROOT_CATEGORY": {"ROOT": ""},
      "ROOT": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}, "MEMORY": ""},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {
          "RAM": {"MODE": {"SP": {"WIDTH": {"W18": "", "W36": ""}}, "TDP": ""}},
          "FF": {"MODE": {"X": {"MODE": {"Z": ""}}}}}}})"));
  auto manager = open();
  const PDEV_PE_CATEGORY_INFO& ram =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  // Each leaf of the attribute tree gives one map: W18, W36 and TDP. Maps of one definition may
  // differ in size, two attributes against one here; the message about a different number of
  // attributes concerns definitions in different categories.
  ASSERT_EQ(ram.category_paths.size(), 3u);
  EXPECT_EQ(ram.category_paths.count({{key("MODE"), key("SP")}, {key("WIDTH"), key("W18")}}), 1u);
  EXPECT_EQ(ram.category_paths.count({{key("MODE"), key("SP")}, {key("WIDTH"), key("W36")}}), 1u);
  EXPECT_EQ(ram.category_paths.count({{key("MODE"), key("TDP")}}), 1u);
  const PDEV_PE_CATEGORY_INFO& ff = manager->get_full_category_info(key("TOP"), key("FF"), key("Z1"), "cfg");
  // Climbing from leaf Z gives MODE = Z and then MODE = X. The pair nearer the top wins, so one
  // attribute remains and Z does not appear in the key.
  EXPECT_EQ(ff.category_paths.count({{key("MODE"), key("X")}}), 1u);
  // ROOT lists a molecule and a child category at once. DSP gets its path straight from the root,
  // with no category in between.
  const PDEV_PE_CATEGORY_INFO& dsp =
      manager->get_full_category_info(key("TOP"), key("DSP"), key("Z1"), "cfg");
  EXPECT_EQ(dsp.category_paths.begin()->second, path({"ROOT", "DSP"}));
}

TEST_F(CategoryParseTest, SameMoleculeAcrossTopcellsAndCategories) {
  // LUT plain for two topcells of LOGIC; RAM defined by MODE under two categories.
  add_die_model("Z1", "m1", model(R"("ROOT": "")", R"(
      "ROOT_CATEGORY": {"ROOT": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""},
      "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": "", "RAM": {"MODE": {"DP": ""}}}, "TOP_B": {"LUT": ""}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": {"MODE": {"SP": ""}}}}})"));
  auto manager = open();
  // The two definitions of RAM merge into one entry, because both use just the attribute MODE and
  // their values differ. Each value keeps the path of the category that defined it: DP leads
  // through LOGIC, SP through MEMORY.
  const PDEV_PE_CATEGORY_INFO& ram =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  ASSERT_EQ(ram.category_paths.size(), 2u);
  EXPECT_EQ(ram.category_paths.at({{key("MODE"), key("SP")}}), path({"ROOT", "MEMORY", "RAM"}));
  EXPECT_EQ(ram.category_paths.at({{key("MODE"), key("DP")}}), path({"ROOT", "LOGIC", "RAM"}));
  // Definitions are kept per topcell as well as per molecule. LUT of TOP_B is therefore a first
  // definition and not a second plain one, which would stop the parse.
  EXPECT_EQ(manager->get_full_category_info(key("TOP_B"), key("LUT"), key("Z1"), "cfg").category_paths.size(),
            1u);
  // The hierarchy knows nothing of topcells: LUT, listed under TOP and TOP_B, is one child of
  // LOGIC. RAM is a child of LOGIC here even though MEMORY lists it too.
  EXPECT_EQ(manager->get_category_hierarchy().at(category("LOGIC")),
            (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("LUT"), category("RAM")}));
}

// A category that lists molecules and has child categories too: the
// coverage walk passes over its molecules, default or not.
TEST_F(CategoryParseTest, CategoryWithMoleculesAndChildCategoriesPassesTheCoverageWalk) {
  // Neither DSP nor LOGIC is default in either row. If DSP counted as a branch of its own, it
  // could clash with its neighbours; the rows differ in whether CORE starts a new coverage check
  // or continues that of ROOT.
  const struct {
    const char* name;
    const char* defaults;
  } cases[] = {
      {"default", R"("ROOT": "", "CORE": "")"},
      {"not_default_under_default", R"("ROOT": "")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    add_die_model("Z1", std::string("m_") + c.name, model(c.defaults, R"(
        "ROOT_CATEGORY": {"ROOT": ""},
        "ROOT": {"CORE": ""},
        "CORE": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}, "LOGIC": ""},
        "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}})"));
    // Each row needs a new manager. Defaults and roots add up over the die models that one manager
    // parses, so the CORE default of the first row would also hold in the second.
    auto manager = open();
    EXPECT_EQ(manager->get_molecule_category(PE2(key("TOP"), key("DSP")), key("Z1"), "cfg").category_path,
              path({"ROOT", "CORE", "DSP"}));
    EXPECT_EQ(manager->get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg").category_path,
              path({"ROOT", "CORE", "LOGIC", "LUT"}));
  }
}

TEST_F(CategoryParseTest, DeepChainParsesWithoutExhaustingTheStack) {
  // A walk that calls itself once per level would need this many stack frames at a time. The walks
  // over the hierarchy and the climb along the parents therefore have to keep their pending nodes
  // on the heap.
  constexpr int k_depth = 100000;
  // This list maps each enum name to its display name and is handed to open(). LUT must be in it
  // as well, because molecules are converted to categories in the same way.
  std::string categories = R"({"LUT": "LUT")";
  std::string hierarchy = R"("ROOT_CATEGORY": {"D0": ""})";
  // Builds the chain D0 over D1 and so on down to D99999. For i = 99998 the entry still names a
  // child, D99999; for i = 99999 there is no next level, so that category lists the molecule LUT.
  for (int i = 0; i < k_depth; ++i) {
    const std::string name = "D" + std::to_string(i);
    categories += ", \"" + name + "\": \"Level " + std::to_string(i) + "\"";
    hierarchy += ", \"" + name + "\": ";
    hierarchy += i + 1 < k_depth ? "{\"D" + std::to_string(i + 1) + "\": \"\"}"
                                 : R"({"LEAF_CATEGORY": {"TOP": {"LUT": ""}}})";
  }
  categories += "}";
  add_die_model("Z1", "m1", model(R"("D0": "")", hierarchy));
  auto manager = open(categories);
  // On a thread of its own, with the default thread stack.
  std::thread parse([&] { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); });
  // The join has to come before the manager is used again here: it makes the parse complete and
  // its results visible to this thread. An exception that left the thread's function would end the
  // whole program, not just this test.
  parse.join();
  const PDEV_PE_CATEGORY lut = manager->get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg");
  // 100000 categories plus the molecule at the end, so 100001 elements.
  ASSERT_EQ(lut.category_path.size(), static_cast<size_t>(k_depth + 1));
  EXPECT_EQ(lut.category_path.front(), category("D0"));
  // The category field names the category that lists the molecule, D99999, and not the molecule
  // itself, which is the last element of the path.
  EXPECT_EQ(lut.category, category(("D" + std::to_string(k_depth - 1)).c_str()));
  // One entry for each category of the chain; LUT has none, being a molecule.
  EXPECT_EQ(manager->get_category_hierarchy().size(), static_cast<size_t>(k_depth));
}

TEST_F(CategoryParseTest, SecondParseOfTheSamePairIsRefused) {
  add_die_model("Z1", "m1", k_valid_model);
  auto manager = open();
  manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  // Repeated lookups on a die model do not parse again, so the second parse has to be called
  // directly. The tree is kept in a local variable because the node passed below belongs to it.
  auto tree = utn_dag_from_json(k_valid_model);
  EXPECT_EQ(
      error_of([&] { manager->parse_molecule_categories_in_die_model(tree->get_root(), key("Z1"), "m1"); }),
      "category_cache.empty()");
}

TEST_F(CategoryParseTest, PathBuildersReplaceTheirOutputAndRefuseANullStart) {
  add_die_model("Z1", "m1", k_valid_model);
  auto manager = open();
  auto tree = utn_dag_from_json(R"({"ROOT": {"LOGIC": ""}, "LOGIC": {}, "A": {"x1": {"B": {"y1": ""}}}})");
  const UTN_DAG_NODE root = tree->get_root().get_child(key("ROOT"));
  const UTN_DAG_NODE logic = tree->get_root().get_child(key("LOGIC"));
  // LOGIC maps to the node of ROOT, and ROOT maps to a null node, which ends the climb. LUT needs
  // no entry, since the molecule is passed by itself.
  const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> parent_map = {{key("ROOT"), UTN_DAG_NODE()},
                                                                              {key("LOGIC"), root}};
  // Three old elements that must not survive: a builder that only appended would end up with six.
  std::vector<PE_HIER_CATEGORY_ENUM> category_path = path({"IO", "IO", "IO"});
  PDEV_MANAGER_TEST_ACCESS::build_category_path(*manager, logic, key("LUT"), parent_map, category_path);
  EXPECT_EQ(category_path, path({"ROOT", "LOGIC", "LUT"}));
  // With a null start no category is collected, and the check must see an empty path.
  // category_path still holds the three elements of the call before, so this also shows that the
  // output is cleared before the check and that the molecule does not count towards it.
  EXPECT_EQ(error_of([&] {
              PDEV_MANAGER_TEST_ACCESS::build_category_path(*manager, UTN_DAG_NODE(), key("LUT"), parent_map,
                                                            category_path);
            }),
            "category_path.size() > 0");

  const UTN_DAG_NODE a = tree->get_root().get_child(key("A"));
  const UTN_DAG_NODE x1 = a.get_child(key("x1"));
  const UTN_DAG_NODE b = x1.get_child(key("B"));
  const UTN_DAG_NODE y1 = b.get_child(key("y1"));
  // Keys and values alternate on the way down: key A, value x1, key B, value y1. The topmost key
  // has a null parent, which ends the climb.
  const std::unordered_map<UTN_DAG_NODE, UTN_DAG_NODE> attribute_parent_map = {
      {a, UTN_DAG_NODE()}, {x1, a}, {b, x1}, {y1, b}};
  // An entry from an earlier use; if it were kept, the result would have three attributes instead
  // of two.
  PDEV_ATTRIBUTE_MAP attribute_map = {{key("OLD"), key("VALUE")}};
  PDEV_MANAGER_TEST_ACCESS::build_attribute_map(*manager, y1, attribute_parent_map, attribute_map);
  // Starting at y1, the climb pairs y1 with its key B, then x1 with its key A.
  EXPECT_EQ(attribute_map, (PDEV_ATTRIBUTE_MAP{{key("A"), key("x1")}, {key("B"), key("y1")}}));
  EXPECT_EQ(error_of([&] {
              PDEV_MANAGER_TEST_ACCESS::build_attribute_map(*manager, UTN_DAG_NODE(), attribute_parent_map,
                                                            attribute_map);
            }),
            "attribute_map.size() > 0");
}

// One die model per row; the lookup that parses it stops with `expected`.
struct BROKEN_MODEL {
  const char* name;
  const char* json;  // null: no category data file at all
  const char* expected;
};

// LUT is plain under both categories for the same topcell. MEMORY is walked first, so its
// definition is recorded and the message names LOGIC, the category of the second one.
const std::string k_plain_under_two = model(R"("ROOT": "")", R"(
    "ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": "", "MEMORY": ""},
    "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}, "MEMORY": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}})");

// MEMORY is walked before LOGIC (the last child pushed is visited first), so
// LOGIC's definition of `molecule` is the second one.
std::string second_definition(const std::string& memory_molecule, const std::string& logic_molecule) {
  // The parameters follow the order of the walk, not the order in the JSON text. Each one is the
  // content of the TOP object, so it may hold several molecules, and a message about a clash names
  // LOGIC.
  return model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": "", "MEMORY": ""},
      "LOGIC": {"LEAF_CATEGORY": {"TOP": {)" +
                                    logic_molecule + R"(}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {)" +
                                    memory_molecule + "}}}");
}

// Start of the messages about RAM when LOGIC holds the second or the faulty definition. MEMORY
// gets either RAM, to clash with, or the unrelated FF, so that the fault lies within LOGIC alone.
const std::string k_prefix = "zNumber:Z1 - Category LOGIC for topcell TOP and molecule RAM";

// Two attribute rows need a trace. In MODE, SP, MODE, {SP, DP} the upper MODE = SP replaces the
// lower value for both leaves, so the second leaf repeats the key of the first. In MODE, X0, X the
// climb takes X as a value and X0 as its key, then MODE as a value, for which no key is left.
TEST_F(CategoryParseTest, BrokenDieModelsStopWithTheirMessage) {
  // Each row holds a name, the category data and the full message. Empty data means that Z1 has no
  // category data at all. Some messages are the text of a checked condition, so renaming a
  // variable in such a check changes the expected text.
  const std::string cases[][3] = {
      {"no_category_data", "", "znum_category_root != nullptr"},
      {"no_defaults_tag", R"({"CATEGORY_HIERARCHY": {}})", "Could not find category_defaults for zNumber Z1"},
      {"empty_defaults", model("", ""), "!m_default_categories.empty()"},
      {"no_hierarchy_tag", R"({"CATEGORY_DEFAULTS": {"ROOT": ""}})",
       "Could not find category_hierarchy for zNumber Z1"},
      {"leaf_tag_under_hierarchy", model(R"("ROOT": "")", R"("LEAF_CATEGORY": {})"),
       "zNumber:Z1- Cannot have LEAF_CATEGORY tag as a child of CATEGORY_HIERARCHY tag."},
      {"no_root_tag", model(R"("ROOT": "")", R"("ROOT": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}})"),
       "root_category_tag_node != nullptr"},
      {"no_roots", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {})"),
       "zNumber:Z1 - No root categories defined."},
      {"root_without_definition", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""})"),
       "root_category_node_under_category_hierarchy_tag != nullptr"},
      {"root_not_a_category",
       model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"NOT_A_CATEGORY": ""}, "NOT_A_CATEGORY": {})"),
       "Cannot convert UTN enum NOT_A_CATEGORYto PE_HIER_CATEGORY_ENUM. Please make sure an enum for this PE "
       "is "
       "defined in vortane/tools/atmgen/pe_enums.enu"},
      {"definition_is_a_leaf", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": "")"),
       "!curr_node->is_leaf()"},
      {"child_entry_with_children",
       model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": {"X": ""}})"),
       "zNumber:Z1 - Child catgegory LOGIC under parent category ROOT has an unexpected child node."},
      {"child_without_definition",
       model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LOGIC": ""})"),
       "zNumber:Z1 - Category LOGIC not found under CATEGORY_HIERARCHY tag. No subcategories or molecules "
       "under this "
       "category have been defined."},
      {"child_under_two_parents", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""},
           "ROOT": {"LOGIC": "", "MEMORY": ""},
           "LOGIC": {"MEMORY": "", "LEAF_CATEGORY": {"TOP": {"LUT": ""}}},
           "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}})"),
       "parent_map.find(child_category) == parent_map.end()"},
      {"root_also_a_child", model(R"("ROOT": "", "ROOT2": "")", R"("ROOT_CATEGORY": {"ROOT": "", "ROOT2": ""},
           "ROOT": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}, "ROOT2": {"ROOT": ""})"),
       "parent_map.find(child_category) == parent_map.end()"},
      {"empty_category", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {})"),
       "zNumber:Z1 - Category ROOT has no subcategories or molecules under this category defined."},
      {"leaf_tag_without_children",
       model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LEAF_CATEGORY": {}})"),
       "zNumber:Z1 - LEAF_CATEGORY tag listed with no children under category ROOT."},
      {"not_under_a_default",
       model(R"("ROOT2": "")", R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"LEAF_CATEGORY": {"TOP": {}}})"),
       "zNumber:Z1 - Molecules under topcell TOP under category ROOT are not listed under any default "
       "category."},
      {"molecule_not_a_category", model(R"("ROOT": "")", R"("ROOT_CATEGORY": {"ROOT": ""},
           "ROOT": {"LEAF_CATEGORY": {"TOP": {"NOT_A_MOLECULE": ""}}})"),
       "Cannot convert UTN enum NOT_A_MOLECULEto PE_HIER_CATEGORY_ENUM. Please make sure an enum for this PE "
       "is "
       "defined in vortane/tools/atmgen/pe_enums.enu"},
      {"plain_twice", k_plain_under_two,
       "zNumber:Z1 - Category LOGIC for topcell TOP and molecule LUT is not attribute-dependent, but another "
       "category "
       "definition for this topcell and molecule was previously defined"},
      {"plain_after_attribute_dependent", second_definition(R"("RAM": {"MODE": {"SP": ""}})", R"("RAM": "")"),
       k_prefix +
           " is not attribute-dependent, but another category definition for this topcell and molecule was "
           "previously defined"},
      {"attribute_dependent_after_plain", second_definition(R"("RAM": "")", R"("RAM": {"MODE": {"SP": ""}})"),
       k_prefix +
           " is attribute-dependent, but another category definition for this topcell and molecule was not "
           "attribute-dependent."},
      {"other_number_of_attributes",
       second_definition(R"("RAM": {"MODE": {"SP": ""}})",
                         R"("RAM": {"MODE": {"DP": {"WIDTH": {"W36": ""}}}})"),
       k_prefix + " is attribute-dependent and has a different number of attributes than another category "
                  "definition "
                  "for this topcell and molecule."},
      {"other_attributes",
       second_definition(R"("RAM": {"MODE": {"SP": ""}})", R"("RAM": {"WIDTH": {"W36": ""}})"),
       k_prefix +
           " is attribute-dependent and has different attributes than another category definition for this "
           "topcell and molecule."},
      {"same_attribute_values",
       second_definition(R"("RAM": {"MODE": {"SP": ""}})", R"("RAM": {"MODE": {"SP": ""}})"),
       k_prefix +
           " is attribute-dependent and has the same attribute key/values as another category definition for "
           "this topcell and molecule."},
      {"same_values_within_one_definition",
       second_definition(R"("FF": "")", R"("RAM": {"MODE": {"SP": {"MODE": {"SP": "", "DP": ""}}}})"),
       k_prefix +
           " is attribute-dependent and has the same attribute key/values as another category definition for "
           "this topcell and molecule."},
      {"attribute_molecule_without_root", second_definition(R"("FF": "")", R"("RAM": {})"),
       "children.size() == 1"},
      {"attribute_molecule_with_two_roots",
       second_definition(R"("FF": "")", R"("RAM": {"MODE": {"SP": ""}, "WIDTH": {"W36": ""}})"),
       "children.size() == 1"},
      {"attribute_tree_without_leaf", second_definition(R"("FF": "")", R"("RAM": {"MODE": {}})"),
       "new_attr_maps_for_molecule.size() > 0"},
      {"attribute_value_without_key",
       second_definition(R"("FF": "")", R"("RAM": {"MODE": {"X0": {"X": ""}}})"),
       "Expected parent attribute key for node MODE."},
  };
  // Z0 and Z9 are the same for each row, so they are added once. Only Z1 changes from row to row.
  add_die_model("Z0", "m0", k_earlier_model);
  add_die_model("Z9", "m9", k_later_model);
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    // Each row reads its own die model: a model ID per row.
    if (!c[1].empty()) add_die_model("Z1", "m_" + c[0], c[1]);
    // The row without data skips add_die_model, so Z1 gets its model ID here. Otherwise it would
    // have no ID of its own under which the lookup could find nothing.
    config["Z1"] = "m_" + c[0];
    auto manager = open();
    auto reference = std::make_unique<CATEGORY_TEST_MANAGER>("fam");
    // Once on a new manager, once after another die model (whose defaults
    // let the row without any go further).
    for (const bool after_earlier : {false, true}) {
      SCOPED_TRACE(after_earlier ? "after Z0" : "new manager");
      // The reference used in the first pass has parsed Z9 by now. A new one is made that knows
      // only Z0, to match the manager, which was replaced at the end of that pass.
      if (after_earlier) {
        manager->get_full_category_info(key("TOP"), key("DSP"), key("Z0"), "cfg");
        reference = std::make_unique<CATEGORY_TEST_MANAGER>("fam");
        reference->get_full_category_info(key("TOP"), key("DSP"), key("Z0"), "cfg");
      }
      // After Z0 the default CORE is already known, so the check for an empty default set passes.
      // The hierarchy of this row is empty too, and the parse stops at the next obstacle, the
      // absent root category tag.
      const std::string expected =
          after_earlier && c[0] == "empty_defaults" ? "root_category_tag_node != nullptr" : c[2];
      // LUT is asked for in each row, even where the fault concerns RAM or the model has no LUT.
      // The lookup parses the whole die model first, so the stop comes before the molecule
      // matters.
      expect_stop_changes_nothing(
          *manager, *reference,
          [&] { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); }, expected);
      // The pass has left Z9 in this manager. The next pass must start with one that has parsed
      // nothing, so that Z0 is the only die model before the broken one.
      manager = std::make_unique<CATEGORY_TEST_MANAGER>("fam");
    }
  }
}

// A molecule may share its name with a category, but not with the category
// that lists it or one above it: the hierarchy would have a cycle.
TEST_F(CategoryParseTest, MoleculeNamedLikeACategory) {
  // In the last row MEMORY is reached from ROOT in two ways, directly and as a molecule of LOGIC.
  // That is shared use and no cycle, so it is accepted; the first two rows lead back to a category
  // already on the path.
  const struct {
    const char* name;
    const char* logic_molecules;
    std::string expected;
  } cases[] = {
      {"its_own_category", R"("LUT": "", "LOGIC": "")",
       "Category Logic is listed under itself: a molecule is named like the category that lists it or a "
       "category above that one. The category hierarchy must not have cycles."},
      {"the_root_above", R"("LUT": "", "ROOT": "")",
       "Category Root is listed under itself: a molecule is named like the category that lists it or a "
       "category above that one. The category hierarchy must not have cycles."},
      {"a_sibling_category", R"("LUT": "", "MEMORY": "")", "(no internal error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    add_die_model("Z1", std::string("m_") + c.name,
                  model(R"("ROOT": "")", std::string(R"("ROOT_CATEGORY": {"ROOT": ""},
                        "ROOT": {"LOGIC": "", "MEMORY": ""},
                        "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}},
                        "LOGIC": {"LEAF_CATEGORY": {"TOP": {)") +
                                             c.logic_molecules + "}}}"));
    auto manager = open();
    EXPECT_EQ(error_of([&] { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); }),
              c.expected);
  }
}

// A molecule of LOGIC named like the category MEMORY counts as a child of
// LOGIC in the coverage walk, whether MEMORY is defined in the same die model
// or in one parsed later: with MEMORY default, LOGIC then has a covered
// branch, not an uncovered leaf. Two such molecules make a cycle.
TEST_F(CategoryParseTest, MoleculesNamedLikeCategoriesOfLaterDieModels) {
  const std::string logic_lists_memory = R"("LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": "", "MEMORY": ""}}})";
  const std::string memory = R"("MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}})";
  const std::string memory_lists_logic = R"("MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": "", "LOGIC": ""}}})";
  // Branches are walked by name, so LOGIC is entered first, leads to MEMORY and from there back to
  // LOGIC. That makes Logic the category named, also when the two halves of the cycle come from
  // different die models.
  const std::string cycle =
      "Category Logic is listed under itself: a molecule is named like the category that lists it or a "
      "category above that one. The category hierarchy must not have cycles.";
  const struct {
    const char* name;
    std::string z1_hierarchy;  // empty: no Z1
    std::string z2_hierarchy;
    std::string expected;  // of the parse of Z2
  } cases[] = {
      {"same_die_model", "", R"("ROOT": {"LOGIC": "", "MEMORY": ""}, )" + logic_lists_memory + ", " + memory,
       "(no internal error)"},
      {"later_die_model", R"("ROOT": {"LOGIC": ""}, )" + logic_lists_memory,
       R"("ROOT": {"MEMORY": ""}, )" + memory, "(no internal error)"},
      {"cycle_in_one_die_model", "",
       R"("ROOT": {"LOGIC": "", "MEMORY": ""}, )" + logic_lists_memory + ", " + memory_lists_logic, cycle},
      {"cycle_over_two_die_models", R"("ROOT": {"LOGIC": ""}, )" + logic_lists_memory,
       R"("ROOT": {"MEMORY": ""}, )" + memory_lists_logic, cycle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With these defaults, LOGIC without the molecule MEMORY would be an uncovered branch beside
    // the default MEMORY, and the parse would stop as in the row
    // covered_branch_after_an_uncovered_one. The molecule's name is what makes LOGIC covered.
    const std::string defaults = R"("ROOT": "", "MEMORY": "")";
    if (!c.z1_hierarchy.empty()) {
      add_die_model("Z1", std::string("m_") + c.name,
                    model(defaults, R"("ROOT_CATEGORY": {"ROOT": ""}, )" + c.z1_hierarchy));
    }
    add_die_model("Z2", std::string("m_") + c.name,
                  model(defaults, R"("ROOT_CATEGORY": {"ROOT": ""}, )" + c.z2_hierarchy));
    auto manager = open();
    // The parse of Z1 must pass by itself, even in the rows that end in a cycle: at that time
    // MEMORY under LOGIC has no children of its own. Only the parse of Z2 adds them.
    if (!c.z1_hierarchy.empty()) manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
    EXPECT_EQ(error_of([&] { manager->get_full_category_info(key("TOP"), key("RAM"), key("Z2"), "cfg"); }),
              c.expected);
    // Rows with and without Z1 alternate. Without this line a row without Z1 would still be
    // configured with the model of the row before.
    config.erase("Z1");
  }
}

// Branches are walked by name: LOGIC before MEMORY, so the second of them
// is the one named.
TEST_F(CategoryParseTest, DefaultCoverageRule) {
  const std::string passes = "(no internal error)";
  // A category that is not default passes the state of its branches on: CORE is not default, so
  // LOGIC and MEMORY below it are compared as branches of ROOT and clash. A default one starts
  // afresh: under the default CORE both leaves are uncovered and agree, while ROOT sees only the
  // covered branches CORE and IO.
  const struct {
    const char* name;
    const char* defaults;
    const char* hierarchy;
    const std::string& expected;
  } cases[] = {
      {"uncovered_branch_after_a_covered_one", R"("ROOT": "", "LOGIC": "")",
       R"("ROOT": {"LOGIC": "", "MEMORY": ""})", k_leaf_category_memory_not_default},
      {"covered_branch_after_an_uncovered_one", R"("ROOT": "", "MEMORY": "")",
       R"("ROOT": {"LOGIC": "", "MEMORY": ""})", k_category_memory_default},
      {"leaves_both_not_default", R"("ROOT": "")", R"("ROOT": {"LOGIC": "", "MEMORY": ""})", passes},
      {"not_default_hands_its_state_on", R"("ROOT": "", "LOGIC": "")",
       R"("ROOT": {"CORE": ""}, "CORE": {"LOGIC": "", "MEMORY": ""})", k_leaf_category_memory_not_default},
      {"nested_default_walks_with_a_fresh_state", R"("ROOT": "", "CORE": "", "IO": "")",
       R"("ROOT": {"CORE": "", "IO": ""}, "CORE": {"LOGIC": "", "MEMORY": ""},
          "IO": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       passes},
  };
  add_die_model("Z9", "m9", k_later_model);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // LOGIC and MEMORY are the same leaf categories in each row. The row supplies only what lies
    // above or beside them, so the outcome depends on the defaults and the shape of the tree.
    const std::string hierarchy = std::string(R"("ROOT_CATEGORY": {"ROOT": ""},
        "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}},
        "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}}, )") +
                                  c.hierarchy;
    add_die_model("Z1", std::string("m_") + c.name, model(c.defaults, hierarchy));
    auto manager = open();
    const auto question = [&] { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); };
    if (c.expected == passes) {
      EXPECT_EQ(error_of(question), passes);
    } else {
      // The manager has been asked nothing but the broken question, so the reference starts with
      // no questions at all.
      CATEGORY_TEST_MANAGER reference("fam");
      expect_stop_changes_nothing(*manager, reference, question, c.expected);
    }
  }
}

// Rules that hold across the die models of one manager: Z1 is parsed first,
// then Z2.
TEST_F(CategoryParseTest, ParentsAgreeAcrossDieModels) {
  // Records ROOT as the parent of LOGIC and MEMORY, and ROOT2 as a second root. Both leaf
  // categories are outside the defaults, so Z1 passes the coverage walk until a later die model
  // makes one of them default.
  const std::string z1 = model(R"("ROOT": "", "ROOT2": "")", R"("ROOT_CATEGORY": {"ROOT": "", "ROOT2": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""}, "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}}, "ROOT2": {"LEAF_CATEGORY": {"TOP": {"FF": ""}}})");
  // In the row child_becomes_root the new default LOGIC would also break the coverage under ROOT,
  // as it does in the last row. The message about the root shows that parents are compared before
  // the coverage walk runs.
  const struct {
    const char* name;
    const char* z2_defaults;
    const char* z2_hierarchy;
    std::string expected;
  } cases[] = {
      {"same_parent_accepted", R"("ROOT": "")",
       R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"IO": ""}, "IO": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       "(no internal error)"},
      {"other_parent", R"("ROOT": "")",
       R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"CORE": ""}, "CORE": {"LOGIC": ""},
          "LOGIC": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       "zNumber:Z2 -  Category LOGIC has inconsistent parent category: Old ROOT, New: CORE. Please ensure a "
       "given "
       "category has the same parent category across all zNumbers/model IDs it belongs to"},
      {"root_becomes_child", R"("ROOT": "")",
       R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {"ROOT2": ""}, "ROOT2": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       "zNumber:Z2 -  Category ROOT2 has inconsistent parent category: Old INVALID, New: ROOT. Please ensure "
       "a given "
       "category has the same parent category across all zNumbers/model IDs it belongs to"},
      {"child_becomes_root", R"("LOGIC": "")",
       R"("ROOT_CATEGORY": {"LOGIC": ""}, "LOGIC": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       "zNumber:Z2 - Root category LOGIC previously found to be a non-root category with parent ROOT."},
      // Z2 makes LOGIC a default: Z1's ROOT now mixes a covered and an
      // uncovered branch, and the walk over every root parsed so far finds it.
      {"coverage_over_all_roots", R"("LOGIC": "", "IO": "")",
       R"("ROOT_CATEGORY": {"IO": ""}, "IO": {"LEAF_CATEGORY": {"TOP": {"DSP": ""}}})",
       k_leaf_category_memory_not_default},
  };
  add_die_model("Z9", "m9", k_later_model);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    add_die_model("Z1", "m1", z1);
    add_die_model("Z2", std::string("m_") + c.name, model(c.z2_defaults, c.z2_hierarchy));
    auto manager = open();
    // Z1 is parsed before the snapshot in expect_stop_changes_nothing is taken. The stop in Z2
    // must therefore leave the roots, parents and defaults of Z1 in place, not just an empty
    // state.
    manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
    const auto question = [&] { manager->get_full_category_info(key("TOP"), key("DSP"), key("Z2"), "cfg"); };
    if (c.expected == "(no internal error)") {
      EXPECT_EQ(error_of(question), c.expected);
    } else {
      CATEGORY_TEST_MANAGER reference("fam");
      // The reference has to ask the same about Z1, or the final comparison would differ by
      // everything that Z1 recorded.
      reference.get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
      expect_stop_changes_nothing(*manager, reference, question, c.expected);
    }
  }
  // Accepted in both die models, ROOT's child categories are merged.
  add_die_model("Z2", "m_same_parent_accepted", model(R"("ROOT": "")", cases[0].z2_hierarchy));
  // The loop left Z2 set to the data of its last row, so the first row's data was added again
  // above. That row has to stay at index 0 of the table.
  auto manager = open();
  manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  manager->get_full_category_info(key("TOP"), key("DSP"), key("Z2"), "cfg");
  // LOGIC and MEMORY come from Z1 and IO from Z2: a category's children add up over die models and
  // are not replaced by the latest one.
  EXPECT_EQ(
      manager->get_category_hierarchy().at(category("ROOT")),
      (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("LOGIC"), category("MEMORY"), category("IO")}));
  // ROOT is a root in both die models and appears once. ROOT2 stays a root although Z2 does not
  // mention it.
  EXPECT_EQ(manager->get_root_categories(),
            (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("ROOT"), category("ROOT2")}));
}

}  // namespace
