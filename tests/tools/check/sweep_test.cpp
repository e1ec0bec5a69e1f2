// The sweep asks every question of a family. On the sample database it is
// answered without a stop; with the rules left out, data that the rules
// refuse make the library stop, and the sweep reports that as a gap with the
// library's own text, at the member it names (else where the question came
// from).
#include "tools/pdev/check/sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "tests/support/listed_names.h"
#include "tests/tools/check/broken_copy.h"
#include "tools/pdev/check/check.h"
#include "tools/pdev/check/database_files.h"
#include "tools/pdev/check/family_model.h"
#include "tools/pdev/check/shape_validator.h"

namespace {

using cli::BROKEN_COPY;

// What one sweep leaves behind: the findings are taken out of the collector, which ends with the
// function, and the number of questions lets a test tell a clean sweep from one that asked
// nothing.
struct SWEPT {
  std::vector<pdev_check::FINDING> findings;
  std::size_t questions = 0;
};

// The sweep over `copy` as the check runs it, without the rules before it.
SWEPT sweep(const BROKEN_COPY& copy) {
  // The library opens the same root that the file list below is built on, so its answers and the
  // model describe one database. This comes before the sweep, which puts its questions to the
  // library.
  utn_open_device_database(copy.root());
  pdev_check::DATABASE_FILES files(copy.root(), copy.root(), "helix");
  pdev_check::FINDINGS findings;
  files.load(findings);
  // Files without a parsed tree are skipped. The result is stored on the file itself, so it is in
  // place when the model is built and the sweep runs.
  for (const auto& file : files.files())
    if (file->tree) file->shape_sound = pdev_check::validate_shape(*file, findings);
  // The collector is shared with the sweep, so a finding from loading or from the shapes would end
  // up in the result and be taken for a gap. ASSERT_EQ cannot be used here, as it returns without
  // a value from a function that must return one.
  EXPECT_EQ(findings.size(), 0u) << "the copy must have a sound shape";
  const pdev_check::FAMILY_MODEL model = pdev_check::build_family_model(files);
  SWEPT swept;
  // Adds its findings to the collector and returns how many questions it asked.
  swept.questions = pdev_check::sweep_family(files, model, findings);
  swept.findings = findings.all();
  return swept;
}

TEST(Sweep, SampleDatabaseAnswersEveryQuestion) {
  const SWEPT swept = sweep(BROKEN_COPY());
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(swept.findings.empty()) << swept.findings.front().message;
  // A low bound rather than the exact number: it catches a sweep that passes because it hardly
  // asks anything.
  EXPECT_GT(swept.questions, 100u);
}

// The sample database answers every name its listings offer (what pdev list
// shows), each asked its question.
TEST(ListedNames, EveryNameOfTheSampleAnswers) {
  const listed_names::Walk walk =
      listed_names::ask_every_listed_name(pdev::Database(cli::k_sample_db).family("helix"));
  EXPECT_TRUE(walk.faults.empty()) << listed_names::describe(walk);
  EXPECT_GT(walk.questions, 100u);
}

TEST(Sweep, StopsOfTheLibraryAreGapsWhereTheQuestionCameFrom) {
  const struct {
    const char* name;
    nlohmann::json edit;
    const char* file;
    const char* path;
    const char* text;  // part of the library's text
  } cases[] = {
      {"correlation factor of a VID voltage missing",
       {{"file", "helix/ddb_helix_mos_pwr.json"},
        {"replace", R"("SG_2": {"PM_PRODUCTION": {"780MV": 0.62, "820MV": 0.67,)"},
        {"with", R"("SG_2": {"PM_PRODUCTION": {"780MV": 0.62,)"}},
       "helix/ddb_helix_mos_pwr.json",
       "MOS/MOS_CORRELATION_FACTOR/hx2205/SG_2/PM_PRODUCTION/820MV",
       "correlation factor of device hx2205, speed grade SG_2, power model PM_PRODUCTION for 820MV is "
       "missing"},
      {"molecule without a category",
       {{"file", "helix/micro/Z1802/cat_r2.category.json"},
        {"replace", R"("LUT6": "",)"},
        {"with", R"("LUT7": "",)"}},
       "helix/micro/Z1802/cat_r2.category.json",
       "",
       "Cannot convert UTN enum LUT7to PE_HIER_CATEGORY_ENUM"},
      {"die rail that names no key",
       {{"file", "helix/supply/hx2205_supply.json"},
        {"replace", R"("DIE_RAIL": "VCCAUX_BUMP")"},
        {"with", R"("DIE_RAIL": "NO_SUCH_DIE_RAIL_ANYWHERE")"}},
       "helix/supply/hx2205_supply.json",
       "SUPPLY_MAP/VCCAUX_PM",
       "the rail's micro tree is not valid"},
      {"correlated MAX scaler missing",
       {{"file", "helix/ddb_helix_som_pwr.json"},
        {"replace",
         R"("VCCAUX_BUMP": {"SG_1": {"PM_PRODUCTION": 0.95, "PM_PRELIMINARY": 0.97}, "SG_2": {"PM_PRODUCTION": 0.96, "PM_PRELIMINARY": 0.98}})"},
        {"with", R"("VCCAUX_BUMP": {"SG_1": {"PM_PRODUCTION": 0.95, "PM_PRELIMINARY": 0.97}})"}},
       "helix/ddb_helix_som_pwr.json",
       "SOM/Z1802/SOM_CORRELATED_MAX/VCCAUX_BUMP/SG_2/PM_PRODUCTION",
       "the SOM scaler is missing"},
      {"die whose own member is a topcell",
       {{"file", "helix/micro/model/helix_production.json"},
        {"replace", R"("Z1802": {"CATEGORY_MODEL_TYPE": "cat_r2"})"},
        {"with", R"("Z1802": {"STATIC_MODEL": "s", "DYNAMIC_MODEL": "d", "SUPPLY_MAP": "m"})"}},
       "helix/micro/model/helix_production.json",
       "Z1802/Z1802",
       "has no model type 'CATEGORY_MODEL_TYPE'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BROKEN_COPY copy;
    check_test::apply_edit(copy.root(), c.edit);
    const SWEPT swept = sweep(copy);
    ASSERT_FALSE(swept.findings.empty());
    const pdev_check::FINDING& gap = swept.findings.front();
    EXPECT_EQ(gap.rule, "gap");
    EXPECT_EQ(gap.file, c.file);
    EXPECT_EQ(gap.path, c.path);
    EXPECT_NE(gap.message.find(c.text), std::string::npos) << gap.message;
  }
}

}  // namespace

namespace {

// The stages a check reports as it goes, for progress on a terminal.
TEST(Sweep, TheCheckSaysWhatItDoesAsItGoes) {
  std::vector<std::string> said;
  const pdev_check::CHECK_RESULT result = pdev_check::run_check(
      {cli::k_sample_db, "helix"}, [&](const std::string& what) { said.push_back(what); });
  EXPECT_EQ(result.errors, 0u);
  EXPECT_EQ(said, (std::vector<std::string>{"reading 16 files", "checking the rules",
                                            "asking the library every question of the family",
                                            "asking every question of die model 1 of 3 (Z1801)",
                                            "asking every question of die model 2 of 3 (Z1801)",
                                            "asking every question of die model 3 of 3 (Z1802)"}));
}

}  // namespace
