// Broken copies of the sample database, one or more per rule of the check
// (broken_cases.json, which the schema agreement test reads too): pdev check
// exits 1 and reports each finding the table names, at its file, line,
// column and key path, with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "tests/support/listed_names.h"
#include "tests/tools/check/broken_copy.h"
#include "tools/pdev/check/check.h"
#include "tools/pdev/check/finding.h"

namespace {

using cli::BROKEN_COPY;
using cli::RUN;

struct CASE {
  std::string name;
  nlohmann::json json;
};

std::vector<CASE> cases() {
  std::ifstream file(std::string(PDEV_TEST_DATA_DIR) + "/broken_cases.json");
  std::vector<CASE> out;
  for (const nlohmann::json& entry : nlohmann::json::parse(file)) out.push_back({entry.at("name"), entry});
  return out;
}

class BrokenCopyTest : public testing::TestWithParam<CASE> {};

TEST_P(BrokenCopyTest, ExitsBrokenWithTheFinding) {
  const nlohmann::json& row = GetParam().json;
  BROKEN_COPY copy;
  for (const nlohmann::json& edit : row.at("edits")) check_test::apply_edit(copy.root(), edit);
  std::vector<std::string> args;
  if (row.value("strict", false)) args.push_back("--strict");
  const RUN run = check_test::check(copy, args, {"--json"});
  ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_FALSE(report.at("sound").get<bool>());
  for (const nlohmann::json& finding : report.at("findings")) {
    EXPECT_NE(finding.at("rule"), "gap") << finding.dump();
    EXPECT_EQ(finding.at("message").get<std::string>().find("!="), std::string::npos) << finding.dump();
    // The report shows both under every finding.
    EXPECT_NE(finding.at("expected"), "") << finding.dump();
    EXPECT_NE(finding.at("found"), "") << finding.dump();
  }
  for (const nlohmann::json& expected : row.at("findings")) {
    bool found = false;
    for (const nlohmann::json& finding : report.at("findings")) {
      bool same = true;
      for (const auto& [field, value] : expected.items()) same = same && finding.at(field) == value;
      found = found || same;
    }
    EXPECT_TRUE(found) << "expected " << expected.dump() << "\namong " << report.at("findings").dump(1);
  }
}

// A copy that fails only under --strict has warnings alone, and a family
// with no error answers every name its listings offer.
TEST_P(BrokenCopyTest, WithoutErrorsEveryListedNameAnswers) {
  const nlohmann::json& row = GetParam().json;
  BROKEN_COPY copy;
  for (const nlohmann::json& edit : row.at("edits")) check_test::apply_edit(copy.root(), edit);
  const pdev_check::CHECK_RESULT result = pdev_check::run_check({copy.root(), "helix"});
  EXPECT_EQ(result.errors == 0, row.value("strict", false)) << result.errors << " errors";
  if (result.errors != 0) return;
  const listed_names::Walk walk =
      listed_names::ask_every_listed_name(pdev::Database(copy.root()).family("helix"));
  EXPECT_TRUE(walk.faults.empty()) << listed_names::describe(walk);
}

INSTANTIATE_TEST_SUITE_P(Rules, BrokenCopyTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<CASE>& info) { return info.param.name; });

// A new rule comes with a broken copy that breaks it. The one left out, a
// gap, is what no data the check passes may cause.
TEST(BrokenCopyTable, HasARowForEveryRule) {
  std::set<std::string> covered;
  for (const CASE& row : cases())
    for (const nlohmann::json& finding : row.json.at("findings")) covered.insert(finding.at("rule"));
  for (const pdev_check::RULE& rule : pdev_check::rules()) {
    if (std::string(rule.id) == "gap") continue;
    EXPECT_EQ(covered.count(rule.id), 1u) << "no broken copy breaks rule " << rule.id;
  }
}

// The partial data that are errors rather than warnings: on each of these
// copies some name the listings offer does not answer its question.
TEST(BrokenCopyTable, PartialDataThatAreErrorsFailAListedName) {
  const std::vector<CASE> all = cases();
  for (const char* name : {"topcell_added_to_category_data", "topcell_removed_from_configuration",
                           "topcell_renamed_in_configuration", "topcell_renamed_in_category_data",
                           "mos_device_without_vid_data", "mos_grade_without_vid_table"}) {
    SCOPED_TRACE(name);
    const auto row = std::find_if(all.begin(), all.end(), [&](const CASE& c) { return c.name == name; });
    ASSERT_NE(row, all.end());
    BROKEN_COPY copy;
    for (const nlohmann::json& edit : row->json.at("edits")) check_test::apply_edit(copy.root(), edit);
    const listed_names::Walk walk =
        listed_names::ask_every_listed_name(pdev::Database(copy.root()).family("helix"));
    EXPECT_FALSE(walk.faults.empty());
  }
}

}  // namespace
