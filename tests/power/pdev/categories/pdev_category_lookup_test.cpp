// The category lookup: parse once, then answer from the cache.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "power/pdev/diagnostics/pdev_statics.h"
#include "tests/power/pdev/categories/category_fixture.h"

namespace {

// RAM under MEMORY for MODE SP, under LOGIC for MODE DP; BRAM under MEMORY
// for both modes.
const char* const k_model = R"({
  "CATEGORY_DEFAULTS": {"ROOT": ""},
  "CATEGORY_HIERARCHY": {
    "ROOT_CATEGORY": {"ROOT": ""},
    "ROOT": {"LOGIC": "", "MEMORY": ""},
    "LOGIC": {"LEAF_CATEGORY": {"TOP": {"LUT": "", "RAM": {"MODE": {"DP": ""}}}}},
    "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": {"MODE": {"SP": ""}}, "FF": {"MODE": {"SP": "", "DP": ""}}}}}
  }
})";

// Die model m1b of Z1, where LUT is under MEMORY (under LOGIC in k_model).
const char* const k_lut_under_memory = R"({
  "CATEGORY_DEFAULTS": {"ROOT": ""},
  "CATEGORY_HIERARCHY": {
    "ROOT_CATEGORY": {"ROOT": ""},
    "ROOT": {"MEMORY": ""},
    "MEMORY": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}
  }
})";

// A power-estimator instance that counts the attribute queries it answers.
class COUNTING_PE2 : public PE2 {
 public:
  using PE2::PE2;
  // The override must keep the const signature of PE2, which is why the counter it raises is
  // mutable. It counts the query and then lets PE2 answer, so counting doesn't change which
  // definition a lookup finds.
  UTN_MICRO_TNODES_ENUM get_attribute_value(UTN_MICRO_TNODES_ENUM attribute) const override {
    ++queries;
    return PE2::get_attribute_value(attribute);
  }
  mutable int queries = 0;
};

// Gives each test two dies with the same category data under different model IDs, Z1 as m1 and Z2
// as m2. Tests can then tell a second question about one die model from a first question about
// another.
class CategoryLookupTest : public CategoryTest {
 protected:
  void SetUp() override {
    add_die_model("Z1", "m1", k_model);
    add_die_model("Z2", "m2", k_model);
    // The die models must be added before this call, because open() writes cfg.json from the dies
    // collected so far. A test that adds another die afterwards has to call open() again.
    manager = open();
  }
  std::unique_ptr<CATEGORY_TEST_MANAGER> manager;
};

TEST_F(CategoryLookupTest, ParsesADieModelOnceForAllItsMolecules) {
  // Capturing has to start before the first question, since the fetch line it looks for is printed
  // while the die model is parsed.
  CAPTURED_DEBUG_LINES captured;
  manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  // An empty configuration name asks against the configuration already loaded, here cfg, so this
  // question also ends at m1 and must not cause another fetch.
  manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "");
  int category_fetches = 0;
  // Searching backwards from position 0 can match only at the start of the text, so this is a
  // prefix test. Each comparison adds 1 for a match and 0 otherwise.
  for (const std::string& text : captured.texts("PE"))
    category_fetches += text.rfind("fetch Z1/m1.category", 0) == 0;
  EXPECT_EQ(category_fetches, 1);
  // The cache is keyed by die and then by model ID. Two molecules and two ways of naming the
  // configuration must still leave a single model ID, m1, under Z1.
  EXPECT_EQ(manager->category_cache().at(key("Z1")).size(), 1u);
}

TEST_F(CategoryLookupTest, DerivedManagersParseADieModelWithoutAQuestion) {
  CAPTURED_DEBUG_LINES captured;
  // Parsing directly returns the model ID that the configuration gives for the die. The repeat
  // with an empty name and the later lookup must both find this parse in the cache, so one fetch
  // covers all three calls.
  EXPECT_EQ(manager->parse_die_model(key("Z1"), "cfg"), "m1");
  EXPECT_EQ(manager->parse_die_model(key("Z1"), ""), "m1");
  manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "");
  int category_fetches = 0;
  for (const std::string& text : captured.texts("PE"))
    category_fetches += text.rfind("fetch Z1/m1.category", 0) == 0;
  EXPECT_EQ(category_fetches, 1);
  // Below the model ID the cache is keyed by topcell, and k_model lists only TOP, hence one entry
  // however many molecules it holds.
  EXPECT_EQ(manager->category_cache().at(key("Z1")).at("m1").size(), 1u);
}

TEST_F(CategoryLookupTest, PlainMoleculeIgnoresAttributes) {
  COUNTING_PE2 first(key("TOP"), key("LUT"));
  // This instance does carry a MODE, but LUT has no attributes in k_model. The lookup must give it
  // the same definition as the first instance without asking for the value.
  COUNTING_PE2 second(key("TOP"), key("LUT"), {{key("MODE"), key("SP")}});
  const PDEV_PE_CATEGORY a = manager->get_molecule_category(first, key("Z1"), "cfg");
  const PDEV_PE_CATEGORY b = manager->get_molecule_category(second, key("Z1"), "cfg");
  // Equal addresses show that both answers refer to one stored path and not to copies. The path
  // runs from the root to the molecule, and the category is the entry just before the molecule:
  // ROOT, LOGIC, LUT gives LOGIC.
  EXPECT_EQ(&a.category_path, &b.category_path);
  EXPECT_EQ(a.category_path, path({"ROOT", "LOGIC", "LUT"}));
  EXPECT_EQ(a.category, category("LOGIC"));
  EXPECT_EQ(first.queries + second.queries, 0);
}

TEST_F(CategoryLookupTest, AttributeValuesChooseTheDefinition) {
  // Fetched first so that the paths found below can be compared by address with the ones stored in
  // this entry.
  const PDEV_PE_CATEGORY_INFO& info =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  const struct {
    const char* mode;
    const char* category;  // null: no definition
  } cases[] = {{"SP", "MEMORY"}, {"DP", "LOGIC"}, {"TDP", nullptr}};
  // SP matches only the definition under MEMORY and DP only the one under LOGIC, although both
  // belong to one cache entry for RAM. TDP is a valid key that no definition lists, so the lookup
  // stops with an error and picks no default.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    COUNTING_PE2 pe(key("TOP"), key("RAM"), {{key("MODE"), key(c.mode)}});
    if (c.category == nullptr) {
      EXPECT_EQ(error_of([&] { manager->get_molecule_category(pe, key("Z1"), "cfg"); }),
                "Category not found!");
    } else {
      const PDEV_PE_CATEGORY found = manager->get_molecule_category(pe, key("Z1"), "cfg");
      EXPECT_EQ(found.category, category(c.category));
      EXPECT_EQ(found.category_path, path({"ROOT", c.category, "RAM"}));
      EXPECT_EQ(&found.category_path, &info.category_paths.at({{key("MODE"), key(c.mode)}}));
    }
    // RAM depends on MODE alone, so one query is enough, whether a definition matches or not. The
    // count also holds for TDP, where the lookup fails after asking.
    EXPECT_EQ(pe.queries, 1);
  }
  // An instance that lacks the attribute is treated like one with an unlisted value: a molecule
  // that depends on attributes has no fallback definition.
  COUNTING_PE2 without_attribute(key("TOP"), key("RAM"));
  EXPECT_EQ(error_of([&] { manager->get_molecule_category(without_attribute, key("Z1"), "cfg"); }),
            "Category not found!");
}

TEST_F(CategoryLookupTest, InnermostCategoriesOfEveryDefinition) {
  using SET = std::unordered_set<PE_HIER_CATEGORY_ENUM>;
  // This form takes no attribute values, so it collects the innermost category of every
  // definition. RAM gives two categories, while the SP and DP definitions of FF share MEMORY and
  // collapse into one element.
  EXPECT_EQ(manager->get_molecule_category(key("TOP"), key("RAM"), key("Z1"), "cfg"),
            (SET{category("LOGIC"), category("MEMORY")}));
  EXPECT_EQ(manager->get_molecule_category(key("TOP"), key("FF"), key("Z1"), "cfg"), SET{category("MEMORY")});
  EXPECT_EQ(manager->get_molecule_category(key("TOP"), key("LUT"), key("Z1"), "cfg"), SET{category("LOGIC")});
}

// Large attribute trees are walked another way than small ones; both must
// give every combination. DSP under LOGIC: MODE M0..M9, each with WIDTH
// W0..W9 (121 nodes, 100 combinations); FF under MEMORY: the same for M0 only
// (21 nodes, 10 combinations).
TEST_F(CategoryLookupTest, AttributeTreesOfAnySizeGiveEveryCombination) {
  std::string large;
  for (int m = 0; m < 10; ++m) {
    // The separator is put before each element but the first, which keeps the JSON valid. Wrapping
    // it in std::string makes the following + join text, because two character pointers can't be
    // added.
    large += std::string(m ? ", " : "") + "\"M" + std::to_string(m) + "\": {\"WIDTH\": {";
    for (int w = 0; w < 10; ++w) large += std::string(w ? ", " : "") + "\"W" + std::to_string(w) + "\": \"\"";
    large += "}}";
  }
  std::string small = "\"M0\": {\"WIDTH\": {";
  for (int w = 0; w < 10; ++w) small += std::string(w ? ", " : "") + "\"W" + std::to_string(w) + "\": \"\"";
  small += "}}";
  add_die_model("Z3", "m3",
                std::string(R"({
    "CATEGORY_DEFAULTS": {"ROOT": ""},
    "CATEGORY_HIERARCHY": {
      "ROOT_CATEGORY": {"ROOT": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""},
      "LOGIC": {"LEAF_CATEGORY": {"TOP": {"DSP": {"MODE": {)") +
                    large + R"(}}}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {"FF": {"MODE": {)" +
                    small + R"(}}}}}}})");
  // Z3 was added after SetUp, so the configuration must be written again and a new manager built.
  // The dies from SetUp are still in the list, so cfg now names Z1, Z2 and Z3.
  manager = open();
  const struct {
    const char* molecule;
    const char* category;
    std::size_t combinations;
  } cases[] = {{"DSP", "LOGIC", 100}, {"FF", "MEMORY", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.molecule);
    const PDEV_PE_CATEGORY_INFO& info =
        manager->get_full_category_info(key("TOP"), key(c.molecule), key("Z3"), "cfg");
    EXPECT_TRUE(info.is_attribute_dependent);
    // One path is stored per full combination, not per attribute value: 10 modes times 10 widths
    // gives 100 for DSP, and 1 times 10 gives 10 for FF.
    EXPECT_EQ(info.category_paths.size(), c.combinations);
    for (int w = 0; w < 10; ++w) {
      // M0 is the one mode that both trees contain, so the same ten combinations can be checked in
      // each. A key holds both attributes, since WIDTH is nested below MODE in the data.
      const PDEV_ATTRIBUTE_MAP combination{{key("MODE"), key("M0")},
                                           {key("WIDTH"), key("W" + std::to_string(w))}};
      // The assertion ends the test before the at() below could throw on a combination that is
      // absent.
      ASSERT_EQ(info.category_paths.count(combination), 1u) << "W" << w;
      EXPECT_EQ(info.category_paths.at(combination), path({"ROOT", c.category, c.molecule}));
    }
  }
}

// A power-estimator instance whose attribute query asks the manager another
// category question first, as a caller's override might.
class NESTED_PE2 : public PE2 {
 public:
  NESTED_PE2(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
             std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes,
             std::function<void()> nested)
      : PE2(topcell, molecule, std::move(attributes)), m_nested(std::move(nested)) {}
  // The nested question runs before PE2 answers, so it happens while the outer lookup is still
  // collecting attribute values. Whatever the manager keeps for the outer question must survive
  // it.
  UTN_MICRO_TNODES_ENUM get_attribute_value(UTN_MICRO_TNODES_ENUM attribute) const override {
    m_nested();
    return PE2::get_attribute_value(attribute);
  }

 private:
  std::function<void()> m_nested;
};

// Questions in turn about molecules with other attribute keys, and one asked
// from inside another's attribute query, each get their own definition.
TEST_F(CategoryLookupTest, QuestionsWithOtherAttributeKeysInTurn) {
  // RAM needs only MODE, while DSP needs MODE and WIDTH, and each has one definition under LOGIC
  // and one under MEMORY. A value carried over from another question would therefore show up as a
  // wrong category or a failed lookup.
  add_die_model("Z4", "m4", R"({
    "CATEGORY_DEFAULTS": {"ROOT": ""},
    "CATEGORY_HIERARCHY": {
      "ROOT_CATEGORY": {"ROOT": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""},
      "LOGIC": {"LEAF_CATEGORY": {"TOP": {"RAM": {"MODE": {"SP": ""}}, "DSP": {"MODE": {"M0": {"WIDTH": {"W1": ""}}}}}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {"RAM": {"MODE": {"DP": ""}}, "DSP": {"MODE": {"M0": {"WIDTH": {"W2": ""}}}}}}}
    }
  })");
  manager = open();
  const auto ask = [&](const PE2& pe) {
    return manager->get_molecule_category(pe, key("Z4"), "cfg").category;
  };
  const PE2 ram_sp(key("TOP"), key("RAM"), {{key("MODE"), key("SP")}});
  const PE2 ram_dp(key("TOP"), key("RAM"), {{key("MODE"), key("DP")}});
  const PE2 dsp_w1(key("TOP"), key("DSP"), {{key("MODE"), key("M0")}, {key("WIDTH"), key("W1")}});
  const PE2 dsp_w2(key("TOP"), key("DSP"), {{key("MODE"), key("M0")}, {key("WIDTH"), key("W2")}});
  // The order alternates between one and two attribute keys and changes the expected category
  // along the way. Asking dsp_w2 again at the end shows that the dsp_w1 question in between left
  // nothing behind.
  EXPECT_EQ(ask(ram_sp), category("LOGIC"));
  EXPECT_EQ(ask(dsp_w2), category("MEMORY"));
  EXPECT_EQ(ask(ram_dp), category("MEMORY"));
  EXPECT_EQ(ask(dsp_w1), category("LOGIC"));
  EXPECT_EQ(ask(dsp_w2), category("MEMORY"));

  // Starts as invalid so that the check below fails if the nested question is never asked.
  PE_HIER_CATEGORY_ENUM nested_answer = PE_HIER_CATEGORY_INVALID;
  // The outer question expects LOGIC through WIDTH W1, while the nested one asks about RAM with
  // MODE DP and expects MEMORY. Mixing up their molecules or attribute values would change at
  // least one answer.
  const NESTED_PE2 nesting(key("TOP"), key("DSP"), {{key("MODE"), key("M0")}, {key("WIDTH"), key("W1")}},
                           [&] { nested_answer = ask(ram_dp); });
  EXPECT_EQ(ask(nesting), category("LOGIC"));
  EXPECT_EQ(nested_answer, category("MEMORY"));
  EXPECT_EQ(ask(dsp_w2), category("MEMORY"));
}

TEST_F(CategoryLookupTest, MissingTopcellOrMoleculeNamesTheCachePath) {
  // DSP is a known category, but k_model doesn't list it as a molecule. The message names the
  // cache level where the search ended: TOP was found, so the path includes it, whereas an unknown
  // topcell ends one level higher.
  EXPECT_EQ(error_of([&] { manager->get_full_category_info(key("TOP"), key("DSP"), key("Z1"), "cfg"); }),
            "Could not find category cache entry for molecule DSP under cache[Z1][m1][TOP].");
  EXPECT_EQ(error_of([&] { manager->get_full_category_info(key("TOP_X"), key("LUT"), key("Z1"), "cfg"); }),
            "Could not find category cache entry for topcell TOP_X under cache[Z1][m1].");
  EXPECT_EQ(
      error_of([&] { manager->get_full_category_info(PE2(key("TOP_X"), key("LUT")), key("Z1"), "cfg"); }),
      "Could not find category cache entry for topcell TOP_X under cache[Z1][m1].");
}

TEST_F(CategoryLookupTest, ReferencesStayValidWhileOtherDieModelsAreParsed) {
  const PDEV_PE_CATEGORY lut = manager->get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg");
  const PDEV_PE_CATEGORY_INFO& ram =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  // Keeps the address of the path inside the cache. Parsing Z2 below adds entries to the same
  // cache, and neither this path nor the RAM entry may move, because callers hold references to
  // them.
  const PDEV_CATEGORY_PATH* lut_path = &lut.category_path;
  manager->get_full_category_info(key("TOP"), key("LUT"), key("Z2"), "cfg");
  // The returned object is a temporary, but its path refers to the cache entry, so taking that
  // address is valid after the object is gone.
  EXPECT_EQ(&manager->get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg").category_path,
            lut_path);
  EXPECT_EQ(lut.category_path, path({"ROOT", "LOGIC", "LUT"}));
  EXPECT_EQ(ram.category_paths.size(), 2u);
  EXPECT_EQ(&manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg"), &ram);
}

// A manager whose model-ID query, made under the library mutex, tells when
// it runs and can hold the mutex for a while.
class OBSERVED_MANAGER : public CATEGORY_TEST_MANAGER {
 public:
  using CATEGORY_TEST_MANAGER::CATEGORY_TEST_MANAGER;
  const std::string get_model_id_for_die(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM type,
                                         const std::string& name) override {
    entered = true;
    locked_inside = thr_mutex_is_locked(pdev_get_library_mutex());
    // The hook is emptied before it is called, so it runs once even though a first question makes
    // this query more than once. A second run would assign to a std::thread that is still
    // joinable, which ends the program.
    if (on_enter) std::exchange(on_enter, nullptr)();
    return CATEGORY_TEST_MANAGER::get_model_id_for_die(die, type, name);
  }
  // These flags are atomic because one thread reads them while another may be setting them. The
  // hook is a plain member and has to be set before the lookup that runs it starts.
  std::atomic<bool> entered{false};
  std::atomic<bool> locked_inside{false};
  std::function<void()> on_enter;
};

TEST_F(CategoryLookupTest, TwoManagersShareTheLibraryMutex) {
  OBSERVED_MANAGER first("fam");
  OBSERVED_MANAGER second("fam");
  std::thread other;
  // Starts as true so that the test can pass only if the hook really ran and took its sample.
  bool second_entered_while_first_held_it = true;
  first.on_enter = [&] {
    other = std::thread([&] { second.get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg"); });
    // The other thread cannot enter before this one releases the mutex.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Sampled before the hook returns, while the first manager still holds the mutex. If each
    // manager had its own mutex, the second would normally have entered during the sleep.
    second_entered_while_first_held_it = second.entered;
  };
  first.get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  // The join must wait until the first lookup has returned. Joining inside the hook would
  // deadlock, as the other thread needs the mutex that this one would still be holding.
  other.join();
  EXPECT_TRUE(first.locked_inside);
  EXPECT_FALSE(second_entered_while_first_held_it);
  EXPECT_TRUE(second.entered);
  EXPECT_FALSE(thr_mutex_is_locked(pdev_get_library_mutex()));
}

TEST_F(CategoryLookupTest, ThreadsAskingForOneNewDieModelParseItOnce) {
  CAPTURED_DEBUG_LINES captured;
  std::vector<std::thread> threads;
  // LUT appears twice so that two threads ask the very same question, while the others ask for
  // different molecules of the same die model. Whichever thread comes first parses, and the rest
  // must find its result.
  for (const char* molecule : {"LUT", "RAM", "FF", "LUT"}) {
    // The molecule is captured by value because the loop variable changes while earlier threads
    // may still be starting.
    threads.emplace_back(
        [&, molecule] { manager->get_full_category_info(key("TOP"), key(molecule), key("Z1"), "cfg"); });
  }
  for (std::thread& thread : threads) thread.join();
  int category_fetches = 0;
  for (const std::string& text : captured.texts("PE"))
    category_fetches += text.rfind("fetch Z1/m1.category", 0) == 0;
  EXPECT_EQ(category_fetches, 1);
}

TEST_F(CategoryLookupTest, ManagersOnSeveralThreadsKeepTheirOwnCaches) {
  std::vector<std::unique_ptr<CATEGORY_TEST_MANAGER>> managers;
  for (int i = 0; i < 4; ++i) managers.push_back(std::make_unique<CATEGORY_TEST_MANAGER>("fam"));
  std::vector<std::thread> threads;
  // The threads refer to elements of the vector, so it must not be resized until they are joined.
  // Each thread uses its own manager, and only what managers share, such as the library mutex, is
  // contended.
  for (auto& each : managers) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        for (const char* die : {"Z1", "Z2"}) {
          // Even rounds ask for DP and expect LOGIC, odd rounds ask for SP and expect MEMORY. The
          // answer thus changes every round on both dies, and a value leaking from another thread
          // would be noticed.
          PE2 pe(key("TOP"), key("RAM"), {{key("MODE"), key(round % 2 ? "SP" : "DP")}});
          const PDEV_PE_CATEGORY found = each->get_molecule_category(pe, key(die), "cfg");
          ASSERT_EQ(found.category, category(round % 2 ? "MEMORY" : "LOGIC"));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (auto& each : managers) {
    // After 40 questions each cache holds just the two dies, and both models share the single root
    // category ROOT.
    EXPECT_EQ(each->category_cache().size(), 2u);
    EXPECT_EQ(each->get_root_categories(), (std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("ROOT")}));
  }
}

// A manager whose model-ID query answers what the test says (empty: what
// the configuration says), counting the questions it is asked.
class SWITCHING_MANAGER : public CATEGORY_TEST_MANAGER {
 public:
  using CATEGORY_TEST_MANAGER::CATEGORY_TEST_MANAGER;
  const std::string get_model_id_for_die(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM type,
                                         const std::string& name) override {
    // Counted before the answer is chosen, so forced answers and answers from the configuration
    // count alike.
    ++queries;
    if (!answer.empty()) return answer;
    return CATEGORY_TEST_MANAGER::get_model_id_for_die(die, type, name);
  }
  std::string answer;
  int queries = 0;
};

// Every question asks the model-ID query again, however often the die model
// was asked about before: an override that changes its answer between calls
// is followed at once, both ways, by every form of the lookup.
TEST_F(CategoryLookupTest, EveryQuestionFollowsTheModelIdQueryOfTheMoment) {
  // Die model m1b of Z1 lists LUT under MEMORY and RAM as plain.
  database.write("fam/micro/Z1/m1b.category.json", R"({
    "CATEGORY_DEFAULTS": {"ROOT": ""},
    "CATEGORY_HIERARCHY": {
      "ROOT_CATEGORY": {"ROOT": ""},
      "ROOT": {"LOGIC": "", "MEMORY": ""},
      "LOGIC": {"LEAF_CATEGORY": {"TOP": {"RAM": ""}}},
      "MEMORY": {"LEAF_CATEGORY": {"TOP": {"LUT": ""}}}
    }
  })");
  SWITCHING_MANAGER switching("fam");
  using SET = std::unordered_set<PE_HIER_CATEGORY_ENUM>;
  const PE2 lut(key("TOP"), key("LUT"));
  const PE2 ram_sp(key("TOP"), key("RAM"), {{key("MODE"), key("SP")}});
  // The first and third rounds each parse a new die model and need five queries. The last two
  // rounds go back to m1 and m1b with four, which shows that both stay cached side by side and
  // switching doesn't parse again.
  const struct {
    const char* answer;  // "" for the configuration's m1
    const char* lut;     // LUT's innermost category
    const char* ram_sp;  // RAM's for MODE SP
    SET ram;             // RAM's innermost categories
    int queries;         // of the four questions: one each, and one more for a parse
  } rounds[] = {{"", "LOGIC", "MEMORY", {category("LOGIC"), category("MEMORY")}, 5},
                {"", "LOGIC", "MEMORY", {category("LOGIC"), category("MEMORY")}, 4},
                {"m1b", "MEMORY", "LOGIC", {category("LOGIC")}, 5},
                {"m1b", "MEMORY", "LOGIC", {category("LOGIC")}, 4},
                {"", "LOGIC", "MEMORY", {category("LOGIC"), category("MEMORY")}, 4},
                {"m1b", "MEMORY", "LOGIC", {category("LOGIC")}, 4}};
  int round_number = 0;
  for (const auto& round : rounds) {
    SCOPED_TRACE(std::string("answer \"") + round.answer + "\", round " + std::to_string(round_number++));
    switching.answer = round.answer;
    switching.queries = 0;
    EXPECT_EQ(switching.get_molecule_category(lut, key("Z1"), "cfg").category, category(round.lut));
    // Under m1 the MODE SP picks MEMORY. Under m1b RAM has no attributes, so the same instance
    // gets LOGIC whatever its MODE is.
    EXPECT_EQ(switching.get_molecule_category(ram_sp, key("Z1"), "cfg").category, category(round.ram_sp));
    EXPECT_EQ(switching.get_molecule_category(key("TOP"), key("RAM"), key("Z1"), "cfg"), round.ram);
    const PDEV_PE_CATEGORY_INFO& info = switching.get_full_category_info(lut, key("Z1"), "cfg");
    // Compares addresses to show that the answer is the cache entry of the model ID in force now.
    // An empty answer stands for m1, the ID that cfg gives for Z1.
    EXPECT_EQ(&info, &switching.category_cache()
                          .at(key("Z1"))
                          .at(*round.answer ? round.answer : "m1")
                          .at(key("TOP"))
                          .at(key("LUT")));
    EXPECT_EQ(switching.queries, round.queries);
  }
}

// The configuration's own answer, remembered for lookups, follows the loaded
// configuration: questions naming cfg1 and cfg2 in turn, or none after the
// model names of a topcell loaded the other one, each get their die model,
// whether the manager is of the base class (whose lookups read the
// remembered answer themselves) or derived from it.
TEST_F(CategoryLookupTest, LookupsFollowTheLoadedConfiguration) {
  // Written without add_die_model, so cfg still names m1 for Z1 and only cfg2 leads to m1b. LUT's
  // category then tells which configuration was used: LOGIC for m1, MEMORY for m1b.
  database.write("fam/micro/Z1/m1b.category.json", k_lut_under_memory);
  const auto configuration = [](const char* model_id) {
    return std::string(R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": ")") + model_id +
           R"(", "STATIC_MODEL": "s", "DYNAMIC_MODEL": "d", "SUPPLY_MAP": "m"}}})";
  };
  database.write("fam/micro/model/cfg1.json", configuration("m1"));
  database.write("fam/micro/model/cfg2.json", configuration("m1b"));
  const PE2 lut(key("TOP"), key("LUT"));
  PDEV_MANAGER base("fam");
  // The cast gives both list elements the type PDEV_MANAGER*, without which the list's type could
  // not be deduced. The calls still reach the derived manager's overrides if they are virtual.
  for (PDEV_MANAGER* asked : {&base, static_cast<PDEV_MANAGER*>(manager.get())}) {
    SCOPED_TRACE(asked == &base ? "base manager" : "derived manager");
    // Asks both forms of the lookup and requires them to agree. LUT has one definition, so the set
    // must hold exactly the category that the first form returned.
    const auto ask = [&](const char* name) {
      const PE_HIER_CATEGORY_ENUM innermost = asked->get_molecule_category(lut, key("Z1"), name).category;
      EXPECT_EQ(asked->get_molecule_category(key("TOP"), key("LUT"), key("Z1"), name),
                std::unordered_set<PE_HIER_CATEGORY_ENUM>{innermost});
      return innermost;
    };
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(ask("cfg1"), category("LOGIC"));
      EXPECT_EQ(ask("cfg1"), category("LOGIC"));
      EXPECT_EQ(ask("cfg2"), category("MEMORY"));
      // With no name given, the question stays with cfg2, which the line before loaded.
      EXPECT_EQ(ask(""), category("MEMORY"));
      std::string static_model, dynamic_model, supply_map;
      // The three output strings aren't checked. The call matters because it loads cfg1, so the
      // unnamed questions after it must turn from MEMORY back to LOGIC although no lookup named
      // cfg1.
      asked->retrieve_model_name_for_topcell("cfg1", key("Z1"), key("Z1"), static_model, dynamic_model,
                                             supply_map);
      EXPECT_EQ(ask(""), category("LOGIC"));
      EXPECT_EQ(ask(""), category("LOGIC"));
    }
  }
}

// A manager that points its loaded configuration at another tree itself, as
// a derived manager may.
class REPOINTING_MANAGER : public CATEGORY_TEST_MANAGER {
 public:
  using CATEGORY_TEST_MANAGER::CATEGORY_TEST_MANAGER;
  void point_at(const std::string& configuration) {
    // Only the tree's root is replaced, and the stored configuration name stays as it was. An
    // answer remembered by name alone would go stale here.
    m_model_name_lookup = m_tnode_loader->fetch_micro_tnodes_dag("model", configuration, "").get_root();
  }
};

TEST_F(CategoryLookupTest, LookupsFollowAConfigurationTreeSetByADerivedManager) {
  database.write("fam/micro/Z1/m1b.category.json", k_lut_under_memory);
  database.write("fam/micro/model/cfg2.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m1b"}}})");
  REPOINTING_MANAGER repointing("fam");
  const PE2 lut(key("TOP"), key("LUT"));
  // Asking twice gives the manager the chance to remember m1 for Z1 before the tree is changed
  // under it.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(repointing.get_molecule_category(lut, key("Z1"), "cfg").category, category("LOGIC"));
  repointing.point_at("cfg2");
  // The empty name makes the lookup use the tree just set. It has to give m1b and MEMORY here, and
  // m1 and LOGIC again once the tree of cfg is put back.
  EXPECT_EQ(repointing.get_molecule_category(lut, key("Z1"), "").category, category("MEMORY"));
  repointing.point_at("cfg");
  EXPECT_EQ(repointing.get_molecule_category(lut, key("Z1"), "").category, category("LOGIC"));
}

// A manager that adds a molecule to a parsed die model's cache entry itself.
class ADDING_MANAGER : public CATEGORY_TEST_MANAGER {
 public:
  using CATEGORY_TEST_MANAGER::CATEGORY_TEST_MANAGER;
  void add(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id, UTN_MICRO_TNODES_ENUM topcell,
           UTN_MICRO_TNODES_ENUM molecule, const PDEV_CATEGORY_PATH& path) {
    // The die model must have been parsed already, since at() throws for an unknown die or model
    // ID. The topcell and the molecule are created when they are missing.
    PDEV_PE_CATEGORY_INFO& info = m_category_cache.at(znum).at(model_id)[topcell][molecule];
    // The empty attribute map is the key of a definition that doesn't depend on attributes. If the
    // molecule already has such a definition, emplace keeps the old path.
    info.category_paths.emplace(PDEV_ATTRIBUTE_MAP(), path);
  }
};

// The category cache stays the one truth: what it gains after the die model
// was first asked about (and after many questions since) is found too, and
// what it lacks is still reported as missing.
TEST_F(CategoryLookupTest, WhatTheCacheGainsLaterIsFound) {
  ADDING_MANAGER adding("fam");
  for (int i = 0; i < 3; ++i) adding.get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  adding.add(key("Z1"), "m1", key("TOP"), key("DSP"), path({"ROOT", "LOGIC", "DSP"}));
  // TOP_X isn't in k_model, so this adds a whole topcell, while the line above adds a molecule to
  // an existing one. The lookup must notice both kinds of growth.
  adding.add(key("Z1"), "m1", key("TOP_X"), key("DSP"), path({"ROOT", "MEMORY", "DSP"}));
  EXPECT_EQ(adding.get_molecule_category(PE2(key("TOP"), key("DSP")), key("Z1"), "cfg").category,
            category("LOGIC"));
  EXPECT_EQ(adding.get_molecule_category(key("TOP_X"), key("DSP"), key("Z1"), "cfg"),
            std::unordered_set<PE_HIER_CATEGORY_ENUM>{category("MEMORY")});
  EXPECT_EQ(adding.get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg").category,
            category("LOGIC"));
  // TOP_X exists now, so the message complains about the molecule below it. TOP_Y was never added
  // and is still reported as a missing topcell.
  EXPECT_EQ(error_of([&] { adding.get_full_category_info(key("TOP_X"), key("LUT"), key("Z1"), "cfg"); }),
            "Could not find category cache entry for molecule LUT under cache[Z1][m1][TOP_X].");
  EXPECT_EQ(error_of([&] { adding.get_full_category_info(key("TOP_Y"), key("LUT"), key("Z1"), "cfg"); }),
            "Could not find category cache entry for topcell TOP_Y under cache[Z1][m1].");
}

// What a derived manager puts in the cache before the die model's second
// question, however odd (a path whose innermost category is none), is
// answered as the cache holds it.
TEST_F(CategoryLookupTest, OddInfosAddedBeforeTheSecondQuestionAreAnsweredFromTheCache) {
  ADDING_MANAGER adding("fam");
  // This first question parses m1, which add() needs, and leaves the next question about the die
  // model to come after the odd entry is in place.
  adding.get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  // The innermost category is the entry before the molecule, so this path yields
  // PE_HIER_CATEGORY_INVALID even though it is a stored definition.
  const PDEV_CATEGORY_PATH odd{category("ROOT"), PE_HIER_CATEGORY_INVALID, category("DSP")};
  adding.add(key("Z1"), "m1", key("TOP"), key("DSP"), odd);
  for (int i = 0; i < 2; ++i) {
    const PDEV_PE_CATEGORY answer =
        adding.get_molecule_category(PE2(key("TOP"), key("DSP")), key("Z1"), "cfg");
    EXPECT_EQ(answer.category, PE_HIER_CATEGORY_INVALID);
    EXPECT_EQ(answer.category_path, odd);
    // The invalid value is reported as an element of the set. An empty set would wrongly suggest
    // that the molecule has no definition.
    EXPECT_EQ(adding.get_molecule_category(key("TOP"), key("DSP"), key("Z1"), "cfg"),
              std::unordered_set<PE_HIER_CATEGORY_ENUM>{PE_HIER_CATEGORY_INVALID});
  }
}

TEST_F(CategoryLookupTest, StoppedLookupReleasesTheMutex) {
  EXPECT_EQ(error_of([&] { manager->get_full_category_info(key("TOP"), key("DSP"), key("Z1"), "cfg"); }),
            "Could not find category cache entry for molecule DSP under cache[Z1][m1][TOP].");
  // The error leaves the lookup as an exception, so the mutex has to be released on that way out
  // too. The lookup after this check shows that the same manager and its parsed die model remain
  // usable.
  EXPECT_FALSE(thr_mutex_is_locked(pdev_get_library_mutex()));
  EXPECT_EQ(manager->get_molecule_category(PE2(key("TOP"), key("LUT")), key("Z1"), "cfg").category,
            category("LOGIC"));
}

}  // namespace
