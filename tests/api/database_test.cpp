// Opening databases and families: one root per process, and what is refused.
#include <gtest/gtest.h>

#include "tests/api/api_fixture.h"

namespace {

// root() returns the canonical path, so the expected value goes through std::filesystem::canonical
// and the check holds for a relative or symlinked sample folder too. The list comparisons are
// exact, so a family or configuration added to the sample must be added here as well.
TEST(Database, OpensTheSampleAndListsItsFamilies) {
  const pdev::Database database(k_sample_db);
  EXPECT_EQ(database.root(), std::filesystem::canonical(k_sample_db).string());
  EXPECT_EQ(database.families(), std::vector<std::string>{"helix"});
  const pdev::Family helix = database.family("helix");
  EXPECT_EQ(helix.name(), "helix");
  EXPECT_EQ(helix.configurations(), (std::vector<std::string>{"helix_production", "helix_prototype"}));
  EXPECT_EQ(helix.default_configuration(), "helix_production");
}

TEST(Database, TheSameRootTwiceGivesTwoDatabasesThatBothAnswer) {
  const pdev::Database first(k_sample_db);
  // The extra "/./" spells the same folder differently. Both handles must report one canonical
  // root, and the later question to the first handle shows that opening the second did not replace
  // it.
  const pdev::Database second(k_sample_db + "/./");
  EXPECT_EQ(first.root(), second.root());
  EXPECT_EQ(second.family("helix").dies(), (std::vector<std::string>{"Z1801", "Z1802"}));
  EXPECT_EQ(first.family("helix").category("Z1801", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
}

// Two versions of a database side by side: a changed SOM scaler, a category
// renamed in the hierarchy (with its user name), and a second root open while
// the first one's families still answer, each from its own files.
TEST(Database, TwoVersionsAnswerSideBySideEachFromItsOwnFiles) {
  SAMPLE_COPY changed;
  const std::string som = read_text(changed.file("helix/ddb_helix_som_pwr.json"));
  const std::string hier = read_text(changed.file("hier_categories.json"));
  const std::string category = read_text(changed.file("helix/micro/Z1801/cat_r1.category.json"));
  changed.write("helix/ddb_helix_som_pwr.json",
                replaced(som, "\"SOM_CORRELATED_MAX_ES\": 1.1", "\"SOM_CORRELATED_MAX_ES\": 1.3"));
  // The old PE_LOGIC entry stays and PE_LOGIC_V2 is added beside it, so the hierarchy file names
  // both categories and the model file written below decides which one an answer carries.
  changed.write("hier_categories.json",
                replaced(hier, "\"PE_LOGIC\": \"Logic\"",
                         "\"PE_LOGIC\": \"Logic\", \"PE_LOGIC_V2\": \"Logic, second edition\""));
  std::string renamed = category;
  // The closing quote is part of the search text, so a longer name such as PE_LOGIC_X is left
  // alone. The 9 characters replaced are PE_LOGIC plus that quote. The new text has _V2 before its
  // quote and cannot match again, so the search from at + 1 moves on and the loop ends.
  for (std::size_t at = renamed.find("PE_LOGIC\""); at != std::string::npos;
       at = renamed.find("PE_LOGIC\"", at + 1))
    renamed.replace(at, 9, "PE_LOGIC_V2\"");
  changed.write("helix/micro/Z1801/cat_r1.category.json", renamed);

  const pdev::Database old_version(k_sample_db);
  const pdev::Family old_helix = old_version.family("helix");
  const pdev::Database new_version(changed.root());
  const pdev::Family new_helix = new_version.family("helix");
  // Each round asks the old and the new family in turn, so an answer that leaked from one root to
  // the other would show up in the names or in the scalers.
  for (int round = 0; round < 2; ++round) {  // the second round from what each has read
    SCOPED_TRACE(round);
    const pdev::CategoryPath& before = old_helix.category("Z1801", "TOP_FABRIC", "LUT6");
    const pdev::CategoryPath& after = new_helix.category("Z1801", "TOP_FABRIC", "LUT6");
    EXPECT_EQ(before.category.name, "PE_LOGIC");
    EXPECT_EQ(before.category.user_name, "Logic");
    EXPECT_EQ(after.category.name, "PE_LOGIC_V2");
    EXPECT_EQ(after.category.user_name, "Logic, second edition");
    const float es_before =
        old_helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "", true).typical_to_maximum;
    const float es_after =
        new_helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "", true).typical_to_maximum;
    // This asks just for a difference, since typical_to_maximum need not equal the 1.1 or 1.3
    // written in the file.
    EXPECT_NE(es_before, es_after);
  }
}

TEST(Database, ADatabaseOpenedAfterAnEditAnswersFromTheEditedFiles) {
  SAMPLE_COPY copy;
  // One lambda asks every handle the identical question, so a different result can come from the
  // data behind the handle and not from the arguments.
  const auto es_of = [](const pdev::Family& family) {
    return family.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "", true).typical_to_maximum;
  };
  const pdev::Database before(copy.root());
  const pdev::Family helix_before = before.family("helix");  // reads the SOM data set
  const float es = es_of(helix_before);
  const std::string som = read_text(copy.file("helix/ddb_helix_som_pwr.json"));
  // The order matters: the edit comes after helix_before has read the data set and before the
  // second database opens. Earlier, both databases would see 1.3; later, both could see 1.1.
  copy.write("helix/ddb_helix_som_pwr.json",
             replaced(som, "\"SOM_CORRELATED_MAX_ES\": 1.1", "\"SOM_CORRELATED_MAX_ES\": 1.3"));
  const pdev::Database after(copy.root());
  EXPECT_NE(es_of(after.family("helix")), es);
  // The first database keeps what it read.
  EXPECT_EQ(es_of(helix_before), es);
  // A family requested anew from the first database must also give the old value, so what was read
  // belongs to the database and not just to the one Family handle.
  EXPECT_EQ(es_of(before.family("helix")), es);
}

TEST(Database, TheProcessWideRootIsNeitherReadNorChanged) {
  SAMPLE_COPY copy;
  // The process-wide root is set to the copy, a different folder from the sample opened below, so
  // a Database that read or overwrote the process-wide root would be noticed.
  utn_open_device_database(copy.root());
  const std::string process_root = utn_get_device_database_root();
  const pdev::Database sample(k_sample_db);
  const pdev::Family helix = sample.family("helix");
  EXPECT_EQ(utn_get_device_database_root(), process_root);
  // Switching the process-wide root changes nothing of a Database's answers.
  copy.write("helix/micro/Z1802/cat_r2.category.json", "{}");
  // The root goes to the sample and back, so two real switches happen before helix gets its first
  // category question of this test. The copy's model file for Z1802 is now an empty object, so
  // PE_LOGIC has to come from the sample.
  utn_open_device_database(k_sample_db);
  utn_open_device_database(copy.root());
  EXPECT_EQ(helix.category("Z1802", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
  EXPECT_EQ(utn_get_device_database_root(), process_root);
  // The process-wide root outlives this test, so it is left on the sample and not on this test's
  // own copy.
  utn_open_device_database(k_sample_db);
}

TEST(Database, CloseEndsEveryQuestionOfItsFamiliesAndDieModels) {
  pdev::Database database(k_sample_db);
  const pdev::Family helix = database.family("helix");
  // The die model is taken while the database is open. It and the family are separate handles, and
  // both must stop answering once close() has run on the database.
  const pdev::DieModel z1801 = helix.die_model("Z1801");
  EXPECT_EQ(z1801.category("TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
  EXPECT_FALSE(database.closed());
  database.close();
  database.close();  // twice is fine
  EXPECT_TRUE(database.closed());
  // root() is called on the closed database here, so it has to keep working after close().
  const std::string closed = "the database " + database.root() + " was closed";
  // Returns true just for a UsageError whose message begins with the closed text; rfind with
  // position 0 is a prefix test. A question that answers gives false, and an exception of another
  // type escapes and fails the test.
  const auto usage_error = [&](const auto& question) {
    try {
      question();
    } catch (const pdev::UsageError& error) {
      return std::string(error.what()).rfind(closed, 0) == 0;
    }
    return false;
  };
  EXPECT_TRUE(usage_error([&] { database.family("helix"); }));
  EXPECT_TRUE(usage_error([&] { database.families(); }));
  EXPECT_TRUE(usage_error([&] { helix.category("Z1801", "TOP_FABRIC", "LUT6"); }));
  EXPECT_TRUE(usage_error([&] { helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION"); }));
  EXPECT_TRUE(usage_error([&] { helix.dies(); }));
  EXPECT_TRUE(usage_error([&] { z1801.category("TOP_FABRIC", "LUT6"); }));
  EXPECT_TRUE(usage_error([&] { z1801.molecule_categories("TOP_FABRIC", "LUT6"); }));
  // Another handle of the same root is a database of its own.
  EXPECT_EQ(pdev::Database(k_sample_db).family("helix").category("Z1801", "TOP_FABRIC", "LUT6").category.name,
            "PE_LOGIC");
}

TEST(Database, KeysThatDisagreeWithTheProcessesAreAUsageErrorNamingBothFiles) {
  SAMPLE_COPY first, second;
  // Both files pin Z1801 to 8809, which is no clash. SHARED_PIN is 8900 in one and 8901 in the
  // other, so it is the one key the error can be about.
  first.write("keys.json", "{\"Z1801\": 8809, \"SHARED_PIN\": 8900}");
  second.write("keys.json", "{\"Z1801\": 8809, \"SHARED_PIN\": 8901}");
  // This handle stays open through the whole test, so its pins are in force when the second root
  // is tried.
  const pdev::Database one(first.root());
  try {
    pdev::Database other(second.root());
    FAIL() << "opened a database whose pin disagrees with another's";
  } catch (const pdev::UsageError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("SHARED_PIN"), std::string::npos) << text;
    EXPECT_NE(text.find(first.file("keys.json")), std::string::npos) << text;
    EXPECT_NE(text.find(second.file("keys.json")), std::string::npos) << text;
  }
  // Pins that agree are no clash, and the first database still answers.
  SAMPLE_COPY third;
  // 8900 equals the first database's pin. Opening this root after the refused one would fail if
  // the refused 8901 had taken its place.
  third.write("keys.json", "{\"SHARED_PIN\": 8900}");
  const pdev::Database agreeing(third.root());
  EXPECT_EQ(one.family("helix").dies(), agreeing.family("helix").dies());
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
    // The name lacks one letter of "helix", near enough for closest() to suggest it, while
    // choices() lists the families that exist.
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
  // Opening the database stands outside the try block, so it must succeed with the broken file in
  // place; the error belongs to the family() call.
  const pdev::Database database(copy.root());
  try {
    database.family("helix");
    FAIL() << "opened a family whose MOS data set is broken";
  } catch (const pdev::DataError& error) {
    EXPECT_EQ(error.location().file, copy.file("helix/ddb_helix_mos_pwr.json"));
    EXPECT_EQ(error.location().line, 1);
    // Columns count from 1: the outer brace is 1, "MOS" takes 2 to 6, the inner brace is 9,
    // "MOS_SUPPORTED" takes 10 to 24, the digit is 27, the comma 28 and the brace 29.
    EXPECT_EQ(error.location().column, 29);  // the "}" after the comma
    EXPECT_EQ(error.reason().rfind("the MOS data set cannot be read: ", 0), 0u) << error.reason();
  }
}

TEST(Database, SeveralConfigurationsWithoutADefaultNeedOneNamed) {
  SAMPLE_COPY copy;
  std::filesystem::remove(copy.file("helix/micro/default_configuration.json"));
  const pdev::Database database(copy.root());
  const pdev::Family helix = database.family("helix");
  // A missing default file is no error by itself: the family opens and reports an empty default.
  // The error comes with the first question that needs a configuration.
  EXPECT_EQ(helix.default_configuration(), "");
  try {
    helix.dies();
    FAIL() << "chose one of two configurations";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::configuration);
    // The name is empty because the question named no configuration.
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
  // Within a round the questions go to production, prototype, production, prototype and
  // production, so each one after the first needs a different configuration from the one before
  // it. The last names the default outright and must agree with the unnamed question.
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
  // Both questions below must be refused by the prototype's own model; an answer would point to
  // the production model. The empty attributes for HPIO hold their place so that the configuration
  // can follow as the last argument.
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
    // This is a part of the expected message, looked up with find, while line, column and key_path
    // are compared exactly.
    const char* reason;
    int line;
    int column;
    const char* key_path;
  };
  // The key with its quotes fills columns 2 to 24, so a value after the colon and space starts at
  // 27. In the last case the 18 characters of the value end at 44, the comma is 45 and the brace
  // is 46. Where no single member is at fault, the key path is empty.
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
      // ADD_FAILURE records the failure and goes on, whereas FAIL would return from the test and
      // leave the remaining cases unchecked.
      ADD_FAILURE() << "a broken default file answered";
    } catch (const pdev::DataError& error) {
      EXPECT_EQ(error.location().file, copy.file("helix/micro/default_configuration.json"));
      EXPECT_EQ(error.location().line, c.line);
      EXPECT_EQ(error.location().column, c.column);
      EXPECT_EQ(error.location().key_path, c.key_path);
      EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.reason();
    }
    // The error must come again on later questions, so a first failure may not be remembered as
    // "no default", which would give an empty name here.
    EXPECT_THROW(helix.default_configuration(), pdev::DataError);
    EXPECT_THROW(helix.model_id("Z1801"), pdev::DataError);
    EXPECT_EQ(helix.model_id("Z1801", "CATEGORY_MODEL_TYPE", "helix_production"), "cat_r1");
    EXPECT_EQ(helix.configurations(), (std::vector<std::string>{"helix_production", "helix_prototype"}));
  }
}

}  // namespace
