// Opening databases and families: one root per process, and what is refused.
#include <gtest/gtest.h>

#include "tests/api/api_fixture.h"

namespace {

// The root is reported in canonical form, so a path with symbolic links or dots compares equal to
// the real folder.
TEST(Database, OpensTheSampleAndListsItsFamilies) {
  const pdev::Database database(k_sample_db);
  EXPECT_EQ(database.root(), std::filesystem::canonical(k_sample_db).string());
  EXPECT_EQ(database.families(), std::vector<std::string>{"helix"});
  const pdev::Family helix = database.family("helix");
  EXPECT_EQ(helix.name(), "helix");
  EXPECT_EQ(helix.configurations(), std::vector<std::string>{"helix_production"});
}

TEST(Database, TheSameRootAgainSharesTheOpenDatabase) {
  const pdev::Database first(k_sample_db);
  // The same folder spelled differently; comparing the raw strings would take it for another root
  // and refuse it.
  const pdev::Database second(k_sample_db + "/./");
  EXPECT_EQ(first.root(), second.root());
  EXPECT_EQ(second.family("helix").dies(), (std::vector<std::string>{"Z1801", "Z1802"}));
}

// The inner block matters: database and family both have to be gone before another root can be
// opened.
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

// Calls the library's own function to change the root, bypassing pdev::Database. The family must
// notice this at the next question instead of reading Z1802 from the wrong folder, and must work
// again once its root is back.
TEST(Database, AFamilyRefusesQuestionsAfterTheRootIsSwitchedBehindItsBack) {
  SAMPLE_COPY copy;
  const pdev::Database sample(k_sample_db);
  const pdev::Family helix = sample.family("helix");
  utn_open_device_database(copy.root());
  EXPECT_THROW(helix.category("Z1802", "TOP_FABRIC", "LUT6"), pdev::UsageError);
  utn_open_device_database(k_sample_db);
  EXPECT_EQ(helix.category("Z1802", "TOP_FABRIC", "LUT6").category.name, "PE_LOGIC");
}

// Covers a folder that does not exist and a misspelled family; the latter also lists the families
// and suggests the nearest.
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
  // The comma before the closing brace makes this invalid JSON.
  copy.write("helix/ddb_helix_mos_pwr.json", "{\"MOS\": {\"MOS_SUPPORTED\": 1,}}");
  // Opening the root does not read the family's data sets, so the error is expected from family()
  // below.
  const pdev::Database database(copy.root());
  try {
    database.family("helix");
    FAIL() << "opened a family whose MOS data set is broken";
  } catch (const pdev::DataError& error) {
    EXPECT_EQ(error.location().file, copy.file("helix/ddb_helix_mos_pwr.json"));
    EXPECT_EQ(error.location().line, 1);
    EXPECT_EQ(error.location().column, 29);  // the "}" after the comma
    // Searching backwards from position 0 can match at the very start only, so this tests the
    // prefix and leaves the parser's own wording open.
    EXPECT_EQ(error.reason().rfind("the MOS data set cannot be read: ", 0), 0u) << error.reason();
  }
}

// With one configuration the name may be left out; with two, the library must ask instead of
// picking one.
TEST(Database, SeveralConfigurationsNeedOneNamed) {
  SAMPLE_COPY copy;
  // A second configuration is simply another file in the model folder, named after the file.
  std::filesystem::copy_file(copy.file("helix/micro/model/helix_production.json"),
                             copy.root() + "/helix/micro/model/helix_engineering.json");
  const pdev::Database database(copy.root());
  const pdev::Family helix = database.family("helix");
  try {
    // Opening the family was still fine; the missing choice matters at the first question that
    // depends on it.
    helix.dies();
    FAIL() << "chose one of two configurations";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::configuration);
    // Empty because the caller named no configuration.
    EXPECT_EQ(error.name(), "");
    EXPECT_EQ(error.choices(), (std::vector<std::string>{"helix_engineering", "helix_production"}));
  }
  EXPECT_EQ(helix.dies("helix_engineering"), (std::vector<std::string>{"Z1801", "Z1802"}));
}

}  // namespace
