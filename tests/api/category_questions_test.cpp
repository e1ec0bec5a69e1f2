// Category questions on the sample database: answers, the library's own
// answers for comparison, and the input and data errors.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "api/family_manager.h"
#include "tests/api/api_fixture.h"
#include "tests/support/chain_die_model.h"

namespace {

// Reads the whole file in binary mode, so the bytes stay as they are on disk and a later search
// and write-back changes only the intended text. A file that cannot be opened gives an empty
// string, not an error. Inside this namespace it hides the global function of the same name from
// the fixture header.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One question with its expected answer. `path` is written as names_of() joins it, and
// `category_user_name` is the user name of the innermost category, not of the molecule. `label`
// becomes part of the test name, so it must be unique in its suite and hold only letters, digits
// and underscores.
struct PATH_CASE {
  const char* label;
  std::string die;
  std::string topcell;
  std::string molecule;
  pdev::Attributes attributes;
  std::string path;
  std::string category_user_name;
};

// The fixture has the same name as the library's answer type, so the tests must write
// pdev::CategoryPath when they mean the latter.
class CategoryPath : public testing::TestWithParam<PATH_CASE> {};

// Asks by names and checks the answer in three ways: the joined path, the user name, and the
// agreement between `category` and `path`.
TEST_P(CategoryPath, IsTheOneTheAttributesChoose) {
  const PATH_CASE& c = GetParam();
  // The Database is a temporary that is gone after this statement, so the test also relies on the
  // Family staying usable without it.
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  // The answer is a reference, so `helix` is kept in a named variable that outlives it.
  const pdev::CategoryPath& path = helix.category(c.die, c.topcell, c.molecule, c.attributes);
  EXPECT_EQ(names_of(path), c.path);
  EXPECT_EQ(path.category.user_name, c.category_user_name);
  // The last element of a path is the molecule itself, so the innermost category is the one before
  // it: for "PE_IO > HPIO" that is index 2 - 2 = 0, PE_IO. A path therefore needs at least two
  // elements.
  EXPECT_EQ(path.category.name, path.path[path.path.size() - 2].name);
}

// The two LUTRAM cases differ only in LUT_MODE and must land in different categories: SHIFT under
// PE_LOGIC, ROM under PE_DIST_RAM. The RAMB36 case with WIDTH gives an attribute that plays no
// part in the choice, which must be ignored and not rejected.
INSTANTIATE_TEST_SUITE_P(
    Sample, CategoryPath,
    testing::Values(
        PATH_CASE{"plain", "Z1801", "TOP_FABRIC", "LUT6", {}, "PE_FABRIC > PE_LOGIC > LUT6", "Logic"},
        PATH_CASE{"root_category", "Z1801", "TOP_EDGE", "HPIO", {}, "PE_IO > HPIO", "I/O"},
        PATH_CASE{"three_levels",
                  "Z1801",
                  "TOP_FABRIC",
                  "RAMB36",
                  {{"RAM_MODE", "TDP"}},
                  "PE_FABRIC > PE_MEMORY > PE_BLOCK_RAM > RAMB36",
                  "Block RAM"},
        PATH_CASE{"value_picks_the_category",
                  "Z1801",
                  "TOP_FABRIC",
                  "LUTRAM",
                  {{"LUT_MODE", "SHIFT"}},
                  "PE_FABRIC > PE_LOGIC > LUTRAM",
                  "Logic"},
        PATH_CASE{"other_value_other_category",
                  "Z1801",
                  "TOP_FABRIC",
                  "LUTRAM",
                  {{"LUT_MODE", "ROM"}},
                  "PE_FABRIC > PE_MEMORY > PE_DIST_RAM > LUTRAM",
                  "Distributed RAM"},
        PATH_CASE{"two_attributes",
                  "Z1801",
                  "TOP_FABRIC",
                  "DSP58",
                  {{"DSP_MODE", "INT8"}, {"CASCADE", "ON"}},
                  "PE_FABRIC > PE_DSP > DSP58",
                  "DSP"},
        PATH_CASE{"other_attributes_ignored",
                  "Z1801",
                  "TOP_FABRIC",
                  "RAMB36",
                  {{"RAM_MODE", "SDP"}, {"WIDTH", "W36"}},
                  "PE_FABRIC > PE_MEMORY > PE_BLOCK_RAM > RAMB36",
                  "Block RAM"},
        PATH_CASE{"other_die",
                  "Z1802",
                  "TOP_FABRIC",
                  "MMCM",
                  {{"CLKOUT_MODE", "FRACTIONAL"}},
                  "PE_FABRIC > PE_CLOCKING > MMCM",
                  "Clocking"}),
    [](const testing::TestParamInfo<PATH_CASE>& info) { return std::string(info.param.label); });

// The manager the library's callers derive, asked the same questions.
class LIBRARY_MANAGER : public PDEV_MANAGER {
 public:
  // The family must be the one the tests ask the question-level library about, or the two sets of
  // answers would not be comparable.
  LIBRARY_MANAGER() : PDEV_MANAGER("helix") {}
};

// Walks every die, topcell, molecule and definition that the family lists, asks the manager the
// same question in enum form, and compares the two paths element by element. The list itself comes
// from the library under test, which is why the number of comparisons is checked at the end.
TEST(CategoryAnswers, AreTheLibrarysOwnForEveryDefinitionOfTheSample) {
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  // The library's own calls read the process-wide database.
  utn_open_device_database(k_sample_db);
  // Constructed after the call above, so that anything the manager reads comes from the sample
  // database.
  LIBRARY_MANAGER library;
  std::size_t compared = 0;
  for (const std::string& die : helix.dies()) {
    for (const std::string& topcell : helix.topcells(die)) {
      for (const std::string& molecule : helix.molecules(die, topcell)) {
        const pdev::MoleculeCategories all = helix.molecule_categories(die, topcell, molecule);
        for (const pdev::CategoryDefinition& definition : all.definitions) {
          // The manager takes enum values where the family takes names, so each attribute and
          // value is translated before asking.
          std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes;
          for (const auto& [attribute, value] : definition.attributes) {
            attributes[utn_get_utn_micro_tnodes_enum_by_string(attribute)] =
                utn_get_utn_micro_tnodes_enum_by_string(value);
          }
          const PE2 pe(utn_get_utn_micro_tnodes_enum_by_string(topcell),
                       utn_get_utn_micro_tnodes_enum_by_string(molecule), attributes);
          // The manager is told the configuration by name, while the family call below leaves it
          // out; the comparison holds because both lead to the same die models.
          const PDEV_PE_CATEGORY expected = library.get_molecule_category(
              pe, utn_get_utn_micro_tnodes_enum_by_string(die), "helix_production");
          const pdev::CategoryPath& answer = helix.category(die, topcell, molecule, definition.attributes);
          // This has to be an ASSERT: the loop below indexes both paths with the same `i`, and a
          // shorter path from the manager would be read past its end.
          ASSERT_EQ(answer.path.size(), expected.category_path.size())
              << die << " " << topcell << " " << molecule;
          for (std::size_t i = 0; i < answer.path.size(); ++i) {
            EXPECT_EQ(answer.path[i].name, pe_get_pe_hier_category_name(expected.category_path[i]));
            EXPECT_EQ(answer.path[i].user_name, pe_get_user_string(expected.category_path[i]));
          }
          EXPECT_EQ(answer.category.name, pe_get_pe_hier_category_name(expected.category));
          ++compared;
        }
      }
    }
  }
  // Without this count the test would pass when the loops find nothing or lose a definition. It
  // must be changed whenever the sample data gain or lose a definition.
  EXPECT_EQ(compared, 26u);
}

TEST(CategoryAnswers, ADieModelHandleAnswersAsTheFamilyDoes) {
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  const pdev::DieModel z1801 = helix.die_model("Z1801");
  // The model ID is the CATEGORY_MODEL_TYPE value of the configuration, and also the stem of the
  // die model's .category.json file.
  EXPECT_EQ(z1801.model_id(), "cat_r1");
  EXPECT_EQ(z1801.topcells(), (std::vector<std::string>{"TOP_EDGE", "TOP_FABRIC"}));
  const pdev::Attributes shift{{"LUT_MODE", "SHIFT"}};
  // The same stored path, not a copy.
  EXPECT_EQ(&z1801.category("TOP_FABRIC", "LUTRAM", shift),
            &helix.category("Z1801", "TOP_FABRIC", "LUTRAM", shift));
  // LUT7 is not listed on this topcell, so the question fails; for the unknown die on the next
  // line, asking for the handle already fails, before any question is put.
  EXPECT_THROW(z1801.category("TOP_FABRIC", "LUT7"), pdev::InputError);
  EXPECT_THROW(helix.die_model("Z1809"), pdev::InputError);
}

// Translates every definition to keys and asks both forms. Comparing addresses rather than
// contents proves that both reach the same stored path, where two equal copies would not pass.
TEST(CategoryAnswers, ByKeysTheSameAsByNamesForEveryDefinition) {
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  for (const std::string& die : helix.dies()) {
    const pdev::DieModel model = helix.die_model(die);
    for (const std::string& topcell : model.topcells()) {
      for (const std::string& molecule : model.molecules(topcell)) {
        for (const pdev::CategoryDefinition& definition :
             model.molecule_categories(topcell, molecule).definitions) {
          // Key attributes are a sequence of pairs, filled here in the order in which the
          // definition's attributes iterate.
          pdev::KeyAttributes attributes;
          for (const auto& [attribute, value] : definition.attributes) {
            attributes.push_back({helix.key(attribute), helix.key(value)});
          }
          EXPECT_EQ(&model.category(helix.key(topcell), helix.key(molecule), attributes),
                    &model.category(topcell, molecule, definition.attributes))
              << die << " " << topcell << " " << molecule;
        }
      }
    }
  }
  const pdev::DieModel z1801 = helix.die_model("Z1801");
  EXPECT_EQ(helix.name_of(helix.key("LUTRAM")), "LUTRAM");
  // A name unknown to the family fails at the translation, so no key for it ever reaches a die
  // model.
  EXPECT_THROW(helix.key("NO_SUCH_NAME_ANYWHERE"), pdev::InputError);
  // A pair the die model does not list, and values no definition has.
  EXPECT_THROW(z1801.category(helix.key("TOP_EDGE"), helix.key("DSP58")), pdev::InputError);
  // TDP is a known name, being a value of RAM_MODE, so key() accepts it and the error has to come
  // from category(). The error must turn the key back into the name and list the values LUT_MODE
  // does have here.
  try {
    z1801.category(helix.key("TOP_FABRIC"), helix.key("LUTRAM"), {{helix.key("LUT_MODE"), helix.key("TDP")}});
    FAIL() << "answered";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::attribute_value);
    EXPECT_EQ(error.name(), "TDP");
    EXPECT_EQ(error.choices(), (std::vector<std::string>{"RAM", "ROM", "SHIFT"}));
  }
}

TEST(CategoryAnswers, TheSetOverEveryDefinitionAndTheAttributes) {
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  const pdev::MoleculeCategories lutram = helix.molecule_categories("Z1801", "TOP_FABRIC", "LUTRAM");
  EXPECT_TRUE(lutram.attribute_dependent);
  // The size is asserted first because the next line indexes the list; the same holds for the
  // innermost categories below.
  ASSERT_EQ(lutram.definitions.size(), 3u);
  EXPECT_EQ(lutram.definitions[0].attributes, (pdev::Attributes{{"LUT_MODE", "RAM"}}));
  // Three definitions give only two innermost categories: RAM and ROM share PE_DIST_RAM, and SHIFT
  // leads to PE_LOGIC. Each category is listed once.
  ASSERT_EQ(lutram.innermost_categories.size(), 2u);
  EXPECT_EQ(lutram.innermost_categories[0].name, "PE_DIST_RAM");
  EXPECT_EQ(lutram.innermost_categories[1].name, "PE_LOGIC");
  // The values are collected per attribute over all definitions, so the result does not tell which
  // combinations exist: ON is listed for CASCADE although it does not go with DSP_MODE FP32.
  EXPECT_EQ(helix.attributes("Z1801", "TOP_FABRIC", "DSP58"),
            (std::map<std::string, std::vector<std::string>>{{"CASCADE", {"OFF", "ON"}},
                                                             {"DSP_MODE", {"FP32", "INT8"}}}));
  // A molecule that depends on no attribute gives an empty map, not an error.
  EXPECT_TRUE(helix.attributes("Z1801", "TOP_FABRIC", "LUT6").empty());
  EXPECT_EQ(helix.topcells("Z1801"), (std::vector<std::string>{"TOP_EDGE", "TOP_FABRIC"}));
  EXPECT_EQ(helix.molecules("Z1802", "TOP_FABRIC"),
            (std::vector<std::string>{"BUFGCE", "CARRY8", "FDRE", "LUT6", "MMCM"}));
}

// Checks positions as well as contents, since the tree keeps the order of the data. The lists from
// topcells() and molecules() are expected in name order instead.
TEST(CategoryAnswers, TheTreeNestsCategoriesInStoredOrderWithTheirMolecules) {
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  const pdev::CategoryTree tree = helix.category_tree("Z1801");
  EXPECT_EQ(tree.model_id, "cat_r1");
  ASSERT_EQ(tree.roots.size(), 2u);
  const pdev::CategoryNode& fabric = tree.roots[0];
  EXPECT_EQ(fabric.category.name, "PE_FABRIC");
  // The default mark belongs to a single node: PE_FABRIC has it, its child PE_MEMORY does not.
  EXPECT_TRUE(fabric.is_default);
  ASSERT_EQ(fabric.children.size(), 4u);
  EXPECT_EQ(fabric.children[1].category.name, "PE_MEMORY");
  EXPECT_FALSE(fabric.children[1].is_default);
  const pdev::CategoryNode& logic = fabric.children[0];
  ASSERT_EQ(logic.molecules.size(), 4u);
  EXPECT_EQ(logic.molecules[0].name, "LUT6");
  // A molecule listed on two topcells is one entry with both of them, here with TOP_FABRIC first,
  // which is not name order.
  EXPECT_EQ(logic.molecules[0].topcells, (std::vector<std::string>{"TOP_FABRIC", "TOP_EDGE"}));
  EXPECT_EQ(logic.molecules[3].name, "LUTRAM");
  // A molecule split over categories shows, under each one, only the combinations that lead there.
  // RAM and ROM belong to PE_DIST_RAM, so SHIFT is the only one here.
  EXPECT_EQ(logic.molecules[3].combinations, (std::vector<pdev::Attributes>{{{"LUT_MODE", "SHIFT"}}}));
  EXPECT_EQ(tree.roots[1].category.name, "PE_IO");
}

// One wrong question and the error it must give. `name` is the rejected text, empty when a needed
// value was not given at all; `choices` are the names valid at that point of the question;
// `closest` is empty when no choice is offered as a likely spelling.
struct INPUT_CASE {
  const char* label;
  std::string die;
  std::string topcell;
  std::string molecule;
  pdev::Attributes attributes;
  pdev::InputKind kind;
  std::string name;
  std::vector<std::string> choices;
  std::optional<std::string> closest;
};

class CategoryInputError : public testing::TestWithParam<INPUT_CASE> {};

TEST_P(CategoryInputError, NamesTheChoicesAndTheClosest) {
  const INPUT_CASE& c = GetParam();
  const pdev::Family helix = pdev::Database(k_sample_db).family("helix");
  try {
    helix.category(c.die, c.topcell, c.molecule, c.attributes);
    // Reached only when the question is answered; without it a wrong question that raises no error
    // would pass unnoticed.
    FAIL() << "answered";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), c.kind) << error.what();
    EXPECT_EQ(error.name(), c.name);
    EXPECT_EQ(error.choices(), c.choices);
    EXPECT_EQ(error.closest(), c.closest);
  }
}

// Choices are limited by the parts of the question already accepted. For DSP58, FP32 leaves OFF as
// the only CASCADE value, so ON is refused with the single choice OFF although other modes allow
// it. TOP_EDGE is refused for Z1802 although Z1801 has it. Z1803 is equally near both dies, and
// the first is expected.
INSTANTIATE_TEST_SUITE_P(Sample, CategoryInputError,
                         testing::Values(INPUT_CASE{"die",
                                                    "Z1803",
                                                    "TOP_FABRIC",
                                                    "LUT6",
                                                    {},
                                                    pdev::InputKind::die,
                                                    "Z1803",
                                                    {"Z1801", "Z1802"},
                                                    "Z1801"},
                                         INPUT_CASE{"topcell",
                                                    "Z1801",
                                                    "TOP_FABRC",
                                                    "LUT6",
                                                    {},
                                                    pdev::InputKind::topcell,
                                                    "TOP_FABRC",
                                                    {"TOP_EDGE", "TOP_FABRIC"},
                                                    "TOP_FABRIC"},
                                         INPUT_CASE{"topcell_of_the_other_die",
                                                    "Z1802",
                                                    "TOP_EDGE",
                                                    "LUT6",
                                                    {},
                                                    pdev::InputKind::topcell,
                                                    "TOP_EDGE",
                                                    {"TOP_FABRIC"},
                                                    std::nullopt},
                                         INPUT_CASE{"molecule",
                                                    "Z1801",
                                                    "TOP_EDGE",
                                                    "LUT5",
                                                    {},
                                                    pdev::InputKind::molecule,
                                                    "LUT5",
                                                    {"BUFGCE", "BUFG_GT", "FDRE", "HPIO", "LUT6", "XPIO"},
                                                    "LUT6"},
                                         INPUT_CASE{"missing_value",
                                                    "Z1801",
                                                    "TOP_FABRIC",
                                                    "RAMB36",
                                                    {},
                                                    pdev::InputKind::attribute_value,
                                                    "",
                                                    {"SDP", "TDP"},
                                                    std::nullopt},
                                         INPUT_CASE{"wrong_value",
                                                    "Z1801",
                                                    "TOP_FABRIC",
                                                    "LUTRAM",
                                                    {{"LUT_MODE", "RAMX"}},
                                                    pdev::InputKind::attribute_value,
                                                    "RAMX",
                                                    {"RAM", "ROM", "SHIFT"},
                                                    "RAM"},
                                         INPUT_CASE{"value_that_does_not_fit_the_others",
                                                    "Z1801",
                                                    "TOP_FABRIC",
                                                    "DSP58",
                                                    {{"DSP_MODE", "FP32"}, {"CASCADE", "ON"}},
                                                    pdev::InputKind::attribute_value,
                                                    "ON",
                                                    {"OFF"},
                                                    std::nullopt}),
                         [](const testing::TestParamInfo<INPUT_CASE>& info) {
                           // Gives each case a readable name, such as
                           // Sample/CategoryInputError.NamesTheChoicesAndTheClosest/missing_value,
                           // in place of a bare index.
                           return std::string(info.param.label);
                         });

TEST(CategoryDataError, ABrokenDieModelNamesItsFileAndTheLibrarysText) {
  SAMPLE_COPY copy;
  // The text is valid JSON, but PE_LOGIC has neither a child category nor a LEAF_CATEGORY, so the
  // fault lies in the meaning of the data and not in their syntax.
  copy.write(
      "helix/micro/Z1802/cat_r2.category.json",
      R"({"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"PE_FABRIC": ""},
                 "PE_FABRIC": {"PE_LOGIC": ""}, "PE_LOGIC": {}}})");
  // Stands outside the try block: opening the database and the family must succeed with a broken
  // die model inside, and only a question to that model fails.
  const pdev::Family helix = pdev::Database(copy.root()).family("helix");
  // Asks twice, because a failed load must not leave a half-filled model behind that answers the
  // next question or fails differently.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      helix.category("Z1802", "TOP_FABRIC", "LUT6");
      FAIL() << "answered from a broken die model";
    } catch (const pdev::DataError& error) {
      // file() resolves the root to its canonical form, so the comparison also holds when the
      // temporary folder is reached through a symbolic link.
      EXPECT_EQ(error.location().file, copy.file("helix/micro/Z1802/cat_r2.category.json"));
      EXPECT_EQ(error.reason(), "the category data of die model Z1802/cat_r2 do not parse");
      EXPECT_EQ(
          error.library_text(),
          "zNumber:Z1802 - Category PE_LOGIC has no subcategories or molecules under this category defined.");
      // Here the library's text is a readable sentence, so the message carries it; the next test
      // covers text that is kept out of the message.
      EXPECT_NE(std::string(error.what()).find(error.library_text()), std::string::npos);
    }
  }
  // The other die model is not concerned.
  EXPECT_EQ(helix.category("Z1801", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
}

// Faults whose library text is one of its conditions: the reason says in
// words what stops the library, and the condition itself is kept apart.
TEST(CategoryDataError, ALibraryConditionIsGivenInWords) {
  // Each case replaces `from`, which must occur literally in the sample file, by `to`. The results
  // are still valid JSON; the last one gives PE_LOGIC a second parent by listing it under
  // PE_CLOCKING as well.
  const struct {
    const char* name;
    const char* from;
    const char* to;
    const char* words;
  } cases[] = {
      {"attribute_value_written_as_text", R"("MMCM": {"CLKOUT_MODE": {"INTEGER": "", "FRACTIONAL": ""}})",
       R"("MMCM": {"CLKOUT_MODE": "INTEGER"})",
       "an attribute-dependent molecule has an attribute without values"},
      {"empty_attribute", R"("MMCM": {"CLKOUT_MODE": {"INTEGER": "", "FRACTIONAL": ""}})",
       R"("MMCM": {"CLKOUT_MODE": {}})", "an attribute-dependent molecule has an attribute without values"},
      {"category_under_two_parents", R"("PE_CLOCKING": {"LEAF_CATEGORY")",
       R"("PE_CLOCKING": {"PE_LOGIC": "", "LEAF_CATEGORY")",
       "a category is listed as the child of more than one category, or reached twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SAMPLE_COPY copy;
    const std::string file = copy.file("helix/micro/Z1802/cat_r2.category.json");
    std::string text = read_text(file);
    const std::size_t at = text.find(c.from);
    // Stops the test when the sample file no longer holds the text to break; otherwise replace()
    // would be given npos and throw std::out_of_range.
    ASSERT_NE(at, std::string::npos);
    // Only the first occurrence is replaced, and the edited text goes to disk before the database
    // below is opened.
    copy.write("helix/micro/Z1802/cat_r2.category.json", text.replace(at, std::strlen(c.from), c.to));
    const pdev::Family helix = pdev::Database(copy.root()).family("helix");
    try {
      helix.category("Z1802", "TOP_FABRIC", "LUT6");
      FAIL() << "answered from a broken die model";
    } catch (const pdev::DataError& error) {
      // rfind() with position 0 can match only at the start, so this checks that the reason begins
      // with the text; the words for the particular condition follow it.
      EXPECT_EQ(error.reason().rfind("the category data of die model Z1802/cat_r2 do not parse: ", 0), 0u);
      EXPECT_NE(error.reason().find(c.words), std::string::npos) << error.reason();
      EXPECT_FALSE(error.library_text_is_sentence());
      // A condition from the library's code means little to a reader, so it stays available
      // through library_text() but must not appear in the message.
      EXPECT_EQ(std::string(error.what()).find(error.library_text()), std::string::npos);
    }
  }
}

// Puts two independent faults in one copy, one for each die, so that each question must report its
// own fault and not the other's.
TEST(CategoryDataError, AnUnreadableFileOrAMissingModelIdSaySo) {
  SAMPLE_COPY copy;
  copy.write("helix/micro/Z1802/cat_r2.category.json", "{\"CATEGORY_DEFAULTS\": [1]}");
  // Z1802 keeps its model ID, so its question gets as far as the unreadable file. Z1801 has an
  // entry but no CATEGORY_MODEL_TYPE in it, so its category file is never identified.
  copy.write(
      "helix/micro/model/helix_production.json",
      R"({"Z1801": {"Z1801": {"OTHER_MODEL_TYPE": "x"}}, "Z1802": {"Z1802": {"CATEGORY_MODEL_TYPE": "cat_r2"}}})");
  const pdev::Family helix = pdev::Database(copy.root()).family("helix");
  try {
    helix.category("Z1802", "TOP_FABRIC", "LUT6");
    FAIL() << "answered from an unreadable file";
  } catch (const pdev::DataError& error) {
    EXPECT_EQ(error.reason(),
              "the category data of die model Z1802/cat_r2 cannot be read: array is not allowed");
    EXPECT_EQ(error.location().line, 1);
    // Columns count from 1: the brace, the quoted key of 19 characters, the colon and the space
    // fill columns 1 to 22, which puts the opening bracket of the array at 23.
    EXPECT_EQ(error.location().column, 23);
  }
  try {
    helix.category("Z1801", "TOP_FABRIC", "LUT6");
    FAIL() << "answered without a model ID";
  } catch (const pdev::DataError& error) {
    EXPECT_EQ(error.location().file, copy.file("helix/micro/model/helix_production.json"));
    // The key path names the key that was looked for, although the file does not contain it; the
    // file named is the configuration, not a category file.
    EXPECT_EQ(error.location().key_path, "Z1801/Z1801/CATEGORY_MODEL_TYPE");
  }
}

}  // namespace

// A chain of categories, each listing the next: category questions answer
// at any depth; the tree is given up to max_category_tree_depth levels and
// refused beyond with a DataError at the first category too deep.
TEST(CategoryTreeDepth, TreesUpToTheBoundAnswerDeeperOnesAreDataErrors) {
  constexpr int k_bound = static_cast<int>(pdev::max_category_tree_depth);
  // Pins the number itself, because the error text expected below has 256 and 257 written out.
  ASSERT_EQ(k_bound, 256);  // as docs/reliability.md states it
  // The smallest chain, both sides of the bound, and a depth at which code that recursed once per
  // level would risk exhausting the stack.
  for (const int depth : {1, k_bound, k_bound + 1, 100000}) {
    SCOPED_TRACE(depth);
    SAMPLE_COPY copy;
    // Adds the chain die to the copy before the database is opened, so the family finds it.
    chain_die_model::add(copy.root(), depth);
    const pdev::Family family = pdev::Database(copy.root()).family("helix");
    const std::string& die = chain_die_model::k_die;
    const pdev::CategoryPath& path = family.category(die, "TOP_FABRIC", chain_die_model::k_molecule);
    // The path holds one element per category and the molecule at its end: depth 1 gives 2. This
    // is asked for every depth, including those whose tree is refused.
    EXPECT_EQ(path.path.size(), static_cast<std::size_t>(depth) + 1);
    if (depth <= k_bound) {
      const pdev::CategoryTree tree = family.category_tree(die);
      // Starts at 1 for the root and adds one for each step to a child. Following only the first
      // child is enough, since each category of the chain lists just the next one.
      std::size_t levels = 1;
      const pdev::CategoryNode* node = &tree.roots.at(0);
      for (; !node->children.empty(); node = &node->children.at(0)) ++levels;
      EXPECT_EQ(levels, static_cast<std::size_t>(depth));
      EXPECT_EQ(node->category.name, chain_die_model::category(depth));
      ASSERT_EQ(node->molecules.size(), 1u);
      continue;
    }
    try {
      family.category_tree(die);
      // ADD_FAILURE() records the failure without leaving the function, so the remaining depths
      // are still tried.
      ADD_FAILURE() << "no DataError";
    } catch (const pdev::DataError& error) {
      // Both 257 and 100000 must report category 257, the first one past the bound, and not the
      // deepest of the chain.
      const std::string too_deep = chain_die_model::category(k_bound + 1);
      EXPECT_EQ(error.reason(),
                "the category hierarchy of die model ZCHAIN/chain_r1 is deeper than the 256 levels "
                "a category tree may have: category " +
                    too_deep + " lies at level 257");
      EXPECT_EQ(error.location().file, copy.file("helix/micro/ZCHAIN/chain_r1.category.json"));
      EXPECT_EQ(error.location().key_path, "CATEGORY_HIERARCHY/" + too_deep);
      // Only requires that a line was found, without tying the test to the layout of the generated
      // file.
      EXPECT_GT(error.location().line, 0);
    }
  }
}
