// Opening databases and families: one root per process, and what is refused.
#include <gtest/gtest.h>

#include "tests/api/api_fixture.h"

namespace {

TEST(Database, OpensTheSampleAndListsItsFamilies) {
  const pdev::Database database(k_sample_db);
  EXPECT_EQ(database.root(), std::filesystem::canonical(k_sample_db).string());
  EXPECT_EQ(database.families(), std::vector<std::string>{"helix"});
  const pdev::Family helix = database.family("helix");
  EXPECT_EQ(helix.name(), "helix");
  EXPECT_EQ(helix.configurations(), (std::vector<std::string>{"helix_production", "helix_prototype"}));
  EXPECT_EQ(helix.default_configuration(), "helix_production");
}

TEST(Database, TheSameRootAgainSharesTheOpenDatabase) {
  const pdev::Database first(k_sample_db);
  const pdev::Database second(k_sample_db + "/./");
  EXPECT_EQ(first.root(), second.root());
  EXPECT_EQ(second.family("helix").dies(), (std::vector<std::string>{"Z1801", "Z1802"}));
}

TEST(Database, AnotherRootIsRefusedWhileOneIsOpenAndAllowedAfter) {
  SAMPLE_COPY copy;
  {
    const pdev::Database sample(k_sample_db);
    const pdev::Family helix = sample.family("helix");
    EXPECT_THROW(pdev::Database{copy.root()}, pdev::UsageError);
    // The first database still answers from its own files.
    EXPECT_EQ(helix.category("Z1801", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
  }
  const pdev::Database other(copy.root());
  EXPECT_EQ(other.family("helix").dies(), (std::vector<std::string>{"Z1801", "Z1802"}));
}

TEST(Database, AFamilyRefusesQuestionsAfterTheRootIsSwitchedBehindItsBack) {
  SAMPLE_COPY copy;
  const pdev::Database sample(k_sample_db);
  const pdev::Family helix = sample.family("helix");
  utn_open_device_database(copy.root());
  EXPECT_THROW(helix.category("Z1802", "TOP_FABRIC", "LUT6"), pdev::UsageError);
  utn_open_device_database(k_sample_db);
  EXPECT_EQ(helix.category("Z1802", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
}

TEST(Database, InputErrorsNameTheChoices) {
  try {
    pdev::Database("/no/such/folder");
    FAIL() << "opened a folder that does not exist";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::database);
    EXPECT_EQ(error.name(), "/no/such/folder");
  }
  const pdev::Database database(k_sample_db);
  try {
    database.family("helx");
    FAIL() << "opened a family the database lacks";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::family);
    EXPECT_EQ(error.choices(), std::vector<std::string>{"helix"});
    EXPECT_EQ(error.closest(), "helix");
  }
}

TEST(Database, BrokenDataSetsAreDataErrorsWithTheFile) {
  SAMPLE_COPY copy;
  copy.write("helix/ddb_helix_mos_pwr.json", "{\"MOS\": {\"MOS_SUPPORTED\": 1,}}");
  const pdev::Database database(copy.root());
  try {
    database.family("helix");
    FAIL() << "opened a family whose MOS data set is broken";
  } catch (const pdev::DataError& error) {
    EXPECT_EQ(error.location().file, copy.file("helix/ddb_helix_mos_pwr.json"));
    EXPECT_EQ(error.location().line, 1);
    EXPECT_EQ(error.location().column, 29);  // the "}" after the comma
    EXPECT_EQ(error.reason().rfind("the MOS data set cannot be read: ", 0), 0u) << error.reason();
  }
}

TEST(Database, SeveralConfigurationsWithoutADefaultNeedOneNamed) {
  SAMPLE_COPY copy;
  std::filesystem::remove(copy.file("helix/micro/default_configuration.json"));
  const pdev::Database database(copy.root());
  const pdev::Family helix = database.family("helix");
  EXPECT_EQ(helix.default_configuration(), "");
  try {
    helix.dies();
    FAIL() << "chose one of two configurations";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::configuration);
    EXPECT_EQ(error.name(), "");
    EXPECT_EQ(error.choices(), (std::vector<std::string>{"helix_production", "helix_prototype"}));
    EXPECT_NE(error.message().find("names no default"), std::string::npos) << error.message();
  }
  EXPECT_EQ(helix.dies("helix_prototype"), std::vector<std::string>{"Z1801"});
}

// Questions without a configuration ask the default one; those that name
// one ask it, in any order (the library keeps one configuration loaded and
// replaces it when another is named).
TEST(DefaultConfiguration, AnswersAsTheNamedOneInAnyOrder) {
  const pdev::Database database(k_sample_db);
  const pdev::Family helix = database.family("helix");
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(helix.model_id("Z1801"), "cat_r1");
    EXPECT_EQ(helix.model_id("Z1801", "CATEGORY_MODEL_TYPE", "helix_prototype"), "cat_p1");
    EXPECT_EQ(helix.model_names("Z1801", "TOP_FABRIC").static_model, "fabric_static_r1");
    EXPECT_EQ(helix.model_names("Z1801", "TOP_FABRIC", "helix_prototype").static_model, "fabric_static_p1");
    EXPECT_EQ(helix.model_names("Z1801", "TOP_FABRIC", "helix_production").static_model, "fabric_static_r1");
  }
  EXPECT_EQ(helix.dies(), (std::vector<std::string>{"Z1801", "Z1802"}));
  EXPECT_EQ(helix.dies("helix_prototype"), std::vector<std::string>{"Z1801"});
  // Each configuration's die model answers its own category questions.
  EXPECT_EQ(
      names_of(helix.category("Z1801", "TOP_FABRIC", "DSP58", {{"DSP_MODE", "FP32"}, {"CASCADE", "OFF"}})),
      "PE_FABRIC > PE_DSP > DSP58");
  EXPECT_THROW(helix.category("Z1801", "TOP_FABRIC", "DSP58", {{"DSP_MODE", "FP32"}}, "helix_prototype"),
               pdev::InputError);
  EXPECT_THROW(helix.category("Z1801", "TOP_EDGE", "HPIO", {}, "helix_prototype"), pdev::InputError);
  EXPECT_EQ(names_of(helix.category("Z1801", "TOP_EDGE", "HPIO")), "PE_IO > HPIO");
}

// A broken default file stops the questions that need the default, with its
// place; those that name their configuration still answer.
TEST(DefaultConfiguration, ABrokenDefaultFileIsADataErrorAtItsPlace) {
  struct CASE {
    const char* text;
    const char* reason;
    int line;
    int column;
    const char* key_path;
  };
  const CASE cases[] = {
      {R"({"DEFAULT_CONFIGURATION": "helix_prodution"})",
       "the default configuration 'helix_prodution' is not a model configuration of the family "
       "(configurations: helix_production, helix_prototype)",
       1, 27, "DEFAULT_CONFIGURATION"},
      {R"({"DEFAULT_CONFIGURATION": 1})", "DEFAULT_CONFIGURATION is a text", 1, 27, "DEFAULT_CONFIGURATION"},
      {"{\n  \"DEFAULT\": \"helix_production\"\n}", "has a member 'DEFAULT'", 2, 3, "DEFAULT"},
      {"{}", "lacks DEFAULT_CONFIGURATION", 1, 1, ""},
      {R"(["helix_production"])", "holds an object", 1, 1, ""},
      {R"({"DEFAULT_CONFIGURATION": "helix_production",})", "is not valid JSON", 1, 46, ""},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    SAMPLE_COPY copy;
    copy.write("helix/micro/default_configuration.json", c.text);
    const pdev::Database database(copy.root());
    const pdev::Family helix = database.family("helix");
    try {
      helix.dies();
      ADD_FAILURE() << "a broken default file answered";
    } catch (const pdev::DataError& error) {
      EXPECT_EQ(error.location().file, copy.file("helix/micro/default_configuration.json"));
      EXPECT_EQ(error.location().line, c.line);
      EXPECT_EQ(error.location().column, c.column);
      EXPECT_EQ(error.location().key_path, c.key_path);
      EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.reason();
    }
    EXPECT_THROW(helix.default_configuration(), pdev::DataError);
    EXPECT_THROW(helix.model_id("Z1801"), pdev::DataError);
    EXPECT_EQ(helix.model_id("Z1801", "CATEGORY_MODEL_TYPE", "helix_production"), "cat_r1");
    EXPECT_EQ(helix.configurations(), (std::vector<std::string>{"helix_production", "helix_prototype"}));
  }
}

}  // namespace
