// What pdev check prints and answers: the sample database is sound, a
// finding shows where and what, findings come grouped by file in line order,
// colors only where asked for, warnings pass unless --strict, and broken root
// files are findings with exit code 1 (also with --json).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/tools/check/broken_copy.h"

namespace {

using cli::BROKEN_COPY;
using cli::contains;
using cli::RUN;

// Sets an environment variable of the tool runs while the object lives.
class ENVIRONMENT {
 public:
  // The third argument of setenv replaces a value that is already set. Only the pointer is kept,
  // so the name must outlive the object; a string literal does. The tool inherits the variable
  // through std::system, so the object has to exist before the run starts.
  ENVIRONMENT(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
  // The variable is unset afterwards, whatever value it had before the object was made.
  ~ENVIRONMENT() { unsetenv(m_name); }
  // A copy would unset the variable at the end of its own life, while the first object still
  // counts on it.
  ENVIRONMENT(const ENVIRONMENT&) = delete;
  ENVIRONMENT& operator=(const ENVIRONMENT&) = delete;

 private:
  const char* m_name;
};

TEST(CheckOutput, SampleDatabaseIsSoundWithoutWarnings) {
  const RUN run = cli::pdev({"--db", cli::k_sample_db, "check"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("family helix in " + cli::k_sample_db + ": sound (16 files checked, ", 0), 0u)
      << run.out;
  const nlohmann::json report =
      nlohmann::json::parse(cli::pdev({"--json", "--db", cli::k_sample_db, "check"}).out);
  EXPECT_TRUE(report.at("sound").get<bool>());
  EXPECT_TRUE(report.at("swept").get<bool>());
  EXPECT_GT(report.at("questions").get<int>(), 0);
  EXPECT_TRUE(report.at("findings").empty()) << report.dump(1);
  for (const nlohmann::json& file : report.at("files")) {
    EXPECT_FALSE(file.at("kind").is_null()) << file.dump();
    EXPECT_TRUE(file.at("shape_sound").get<bool>()) << file.dump();
  }
}

// Without --db the tool reads the database beside it, which in the build
// tree is the source data/devdb itself: an edit is checked at once.
TEST(CheckOutput, DefaultDatabaseOfTheBuildTreeIsTheSource) {
  const RUN run = cli::pdev({"--json", "check"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The assertion on the exit code comes first because parse throws on output that is not JSON.
  const std::string database = nlohmann::json::parse(run.out).at("database");
  // Both paths are resolved before the comparison, so symbolic links or ".." in the path the tool
  // reports make no difference. canonical throws if a path does not exist.
  EXPECT_EQ(std::filesystem::canonical(database), std::filesystem::canonical(cli::k_sample_db));
}

TEST(CheckOutput, FindingShowsPlaceSourceLineCaretAndSuggestion) {
  BROKEN_COPY copy;
  check_test::apply_edit(copy.root(), {{"file", "helix/ddb_helix_vid_pwr.json"},
                                       {"replace", R"("800MV": 0.92, "850MV": 1.0, "950MV": 1.12)"},
                                       {"with", R"("800MV": 0.92, "850mv": 1.0, "950MV": 1.12)"}});
  const RUN run = check_test::check(copy);
  EXPECT_EQ(run.exit_code, 1);
  const std::string expected =
      copy.root() +
      "/helix/ddb_helix_vid_pwr.json:5:42: error: 850mv is not a valid name for a VID voltage\n"
      "  at VID_SCALERS/hx4510/SG_1/PM_PRODUCTION/850mv\n"
      "  5 |         \"PM_PRODUCTION\": {\"800MV\": 0.92, \"850mv\": 1.0, \"950MV\": 1.12},\n"
      "    |                                          ^\n"
      "  expected: <millivolts>MV, such as 850MV (a whole number without leading zeros)\n"
      "     found: 850mv\n"
      "  did you mean 850MV?\n"
      "\n"
      "family helix in " +
      copy.root() + ": 1 error, 0 warnings (16 files checked)\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_FALSE(contains(run.out, "\033[")) << "no colors in a pipe";
}

TEST(CheckOutput, ColorsWhenForcedUnlessAPipeAsksNothing) {
  BROKEN_COPY copy;
  // A number turned into a string gives one error, enough to have a label that can be colored.
  check_test::apply_edit(copy.root(), {{"file", "helix/ddb_helix_som_pwr.json"},
                                       {"replace", R"("SOM_CORRELATED_MAX_ES": 1.1,)"},
                                       {"with", R"("SOM_CORRELATED_MAX_ES": "1.1",)"}});
  // Set for both runs below: the first shows that --color wins over NO_COLOR, the second that
  // nothing is colored without the flag.
  const ENVIRONMENT no_color("NO_COLOR", "1");
  const RUN forced = check_test::check(copy, {"--color"});
  EXPECT_EQ(forced.exit_code, 1);
  // 1;31 is the ANSI code for bold red and 0 resets it, so the color covers just the label and its
  // colon.
  EXPECT_TRUE(contains(forced.out, "\033[1;31merror:\033[0m")) << forced.out;
  EXPECT_FALSE(contains(check_test::check(copy).out, "\033["));
}

TEST(CheckOutput, FindingsAreGroupedByFileInLineOrder) {
  BROKEN_COPY copy;
  // Three faults in members of the MOS data set and one (found last) in the
  // object above them; one in the SOM data set.
  copy.write("helix/ddb_helix_mos_pwr.json",
             R"({"MOS": {
  "MOS_DEVICES": {"hx4510": 2},
  "MOS_SIGMA_FACTOR": {"hx4510": {"VCCINT": 0}},
  "MOS_DEVICEZ": {}}}
)");
  check_test::apply_edit(copy.root(), {{"file", "helix/ddb_helix_som_pwr.json"},
                                       {"replace", R"("SOM_CORRELATED_MAX_ES": 1.1,)"},
                                       {"with", R"("SOM_CORRELATED_MAX_ES": 0,)"}});
  const RUN run = check_test::check(copy, {}, {"--json"});
  const nlohmann::json findings = nlohmann::json::parse(run.out).at("findings");
  std::vector<std::string> places;
  // Each finding becomes "file:line", such as helix/ddb_helix_mos_pwr.json:3, so one comparison
  // covers both the grouping and the order.
  for (const nlohmann::json& finding : findings)
    places.push_back(finding.at("file").get<std::string>() + ":" +
                     std::to_string(finding.at("line").get<int>()));
  EXPECT_EQ(places,
            (std::vector<std::string>{"helix/ddb_helix_mos_pwr.json:1", "helix/ddb_helix_mos_pwr.json:2",
                                      "helix/ddb_helix_mos_pwr.json:3", "helix/ddb_helix_mos_pwr.json:4",
                                      "helix/ddb_helix_som_pwr.json:12"}))
      << findings.dump(1);
}

TEST(CheckOutput, WarningsPassUnlessStrict) {
  BROKEN_COPY copy;
  // The copy has sound content under a new name, so the only thing to remark is that no model
  // configuration refers to cat_r9. copy_file throws if the target exists already.
  check_test::apply_edit(copy.root(), {{"file", "helix/micro/Z1802/cat_r9.category.json"},
                                       {"copy", "helix/micro/Z1802/cat_r2.category.json"}});
  const RUN lenient = check_test::check(copy);
  EXPECT_EQ(lenient.exit_code, 0) << lenient.out;
  EXPECT_TRUE(
      contains(lenient.out, "warning: no model configuration uses helix/micro/Z1802/cat_r9.category.json"))
      << lenient.out;
  EXPECT_TRUE(contains(lenient.out, ": sound, with 1 warning (")) << lenient.out;
  // The same copy is checked again, so the flag alone turns exit code 0 into 1.
  const RUN strict = check_test::check(copy, {"--strict"});
  EXPECT_EQ(strict.exit_code, 1);
  // The finding still counts as a warning in the totals; --strict changes the verdict, not the
  // severity.
  EXPECT_TRUE(contains(strict.out, "0 errors, 1 warning (--strict: warnings are errors)")) << strict.out;
}

// A broken keys.json or hier_categories.json stops the database from
// opening; check reports it like any other file (exit code 1, JSON too), and
// still checks the rest of the family.
TEST(CheckOutput, BrokenRootFilesAreFindings) {
  BROKEN_COPY copy;
  // The added comma breaks the JSON whether another member or the closing brace follows it.
  check_test::apply_edit(
      copy.root(), {{"file", "keys.json"}, {"replace", R"("Z1801": 8809)"}, {"with", R"("Z1801": 8809,)"}});
  // A second fault in a file of the family shows that the check goes on after a root file it could
  // not parse.
  check_test::apply_edit(copy.root(), {{"file", "helix/ddb_helix_som_pwr.json"},
                                       {"replace", R"("SOM_CORRELATED_MAX_ES": 1.1,)"},
                                       {"with", R"("SOM_CORRELATED_MAX_E": 1.1,)"}});
  const RUN run = check_test::check(copy, {}, {"--json"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Broken data belong in the report on stdout; stderr stays empty even though the database cannot
  // be opened.
  EXPECT_EQ(run.err, "");
  const nlohmann::json findings = nlohmann::json::parse(run.out).at("findings");
  // Stops the test before findings[0] and findings[1] are read if there are fewer. Exactly two
  // also means that the misspelt member gives one finding, not a further one for the name it
  // replaced.
  ASSERT_EQ(findings.size(), 2u) << findings.dump(1);
  EXPECT_EQ(findings[0].at("file"), "keys.json");
  EXPECT_EQ(findings[0].at("rule"), "syntax");
  EXPECT_EQ(findings[1].at("rule"), "shape.unknown-member");
}

// The broken copy docs/pdev.md shows, with the tool's real output.
TEST(CheckOutput, DocumentedBrokenCopyIsTheToolsOutput) {
  BROKEN_COPY copy;
  // Each row holds the file, the text to find and its replacement. A change here changes the
  // tool's output, so the example in docs/pdev.md has to be renewed with it.
  const std::vector<std::vector<std::string>> edits = {
      {"helix/ddb_helix_som_pwr.json", R"("SOM_CORRELATED_MAX_ES": 1.1,)", R"("SOM_CORRELATED_MAX_E": 1.1,)"},
      {"helix/ddb_helix_mos_pwr.json", R"("SG_2": {"PM_PRODUCTION": {"780MV": 0.62, "820MV": 0.67,)",
       R"("SG_2": {"PM_PRODUCTION": {"780MV": 0.62,)"},
      {"helix/micro/Z1802/cat_r2.category.json", R"("LUT6": "",)", R"("LUT7": "",)"},
      {"helix/supply/hx4510_supply.json", R"("DIE_RAIL": "VCCINT_BUMP", "REGULATOR": 1})",
       R"("DIE_RAIL": "VCCINT_BUMP", "REGULATOR": "1"})"},
  };
  for (const auto& edit : edits)
    check_test::apply_edit(copy.root(), {{"file", edit[0]}, {"replace", edit[1]}, {"with", edit[2]}});
  const RUN run = check_test::check(copy);
  EXPECT_EQ(run.exit_code, 1);
  std::string shown = run.out;
  // The copy lies in a temporary folder with a random name, while the page shows a fixed path. The
  // search starts from the front after each replacement and ends because the new path does not
  // contain the old one.
  for (std::size_t at; (at = shown.find(copy.root())) != std::string::npos;)
    shown.replace(at, copy.root().size(), "/tmp/brokendb");

  const std::string page = cli::read_file(std::string(PDEV_SOURCE_DIR) + "/docs/pdev.md");
  const std::string command = "$ pdev --db /tmp/brokendb check\n";
  // The inner find looks for the marker first, so the same command earlier on the page is passed
  // over. If the marker or the command is missing, begin is npos, the search for the end then
  // gives npos too, and the assertions below stop the test before substr.
  const std::size_t begin = page.find(command, page.find("<!-- check example: begin"));
  const std::size_t end = page.find("```\n<!-- check example: end -->", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Cuts out what lies between the command line and the closing fence. With the 32 characters of
  // the command at 100 and the fence at 500, that is 368 characters from 132 on.
  EXPECT_EQ(page.substr(begin + command.size(), end - begin - command.size()), shown);
}

// Where docs/data-format.md allows a "$schema" member for editors, neither
// the check nor any question minds it.
TEST(CheckOutput, SchemaMembersForEditorsArePassedOver) {
  BROKEN_COPY copy;
  // The relative paths lead from each file to a schema folder beside the database folder. The copy
  // has no such folder beside it, so the test also shows that the tool does not need the schema to
  // be there.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"helix/ddb_helix_som_pwr.json", "../../schema/som.schema.json"},
      {"helix/ddb_helix_mos_pwr.json", "../../schema/mos.schema.json"},
      {"helix/ddb_helix_vid_pwr.json", "../../schema/vid.schema.json"},
      {"helix/micro/Z1801/cat_r1.category.json", "../../../../schema/category.schema.json"},
      {"helix/supply/hx3310_supply.json", "../../../schema/supply.schema.json"},
      {"helix/examples/hx4510_power_0c.json", "../../../schema/power.schema.json"},
  };
  for (const auto& [file, schema] : files) {
    std::string text = cli::read_file(copy.file(file));
    // The member goes right behind the first brace without a line break, so the lines below keep
    // their numbers. The comma after it relies on the object having at least one other member.
    text.insert(text.find('{') + 1, "\"$schema\": \"" + schema + "\",");
    copy.write(file, text);
  }
  // With --strict even a warning about the extra member would give exit code 1.
  const RUN run = check_test::check(copy, {"--strict"}, {"--json"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_TRUE(report.at("findings").empty()) << report.at("findings").dump(1);
  // Shows that the questions were really asked, so the empty list of findings covers them as well
  // as the rules.
  EXPECT_TRUE(report.at("swept").get<bool>());
}

}  // namespace

namespace {

// A file written on one line: the finding shows a window of it around the
// caret, not the whole line.
TEST(CheckOutput, ALongSourceLineIsShownAsAWindowAroundTheCaret) {
  BROKEN_COPY copy;
  const std::string file = copy.root() + "/helix/ddb_helix_vid_pwr.json";
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  text.insert(0, std::string(400, ' '));
  const std::string from = R"("800MV": 0.92, "850MV": 1.0, "950MV": 1.12)";
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  ASSERT_GT(at, 200u) << "the fault lies far along the line";
  text.replace(at, from.size(), R"("800MV": 0.92, "850mv": 1.0, "950MV": 1.12)");
  std::ofstream(file, std::ios::binary) << text;

  const RUN run = check_test::check(copy);
  EXPECT_EQ(run.exit_code, 1);
  std::istringstream lines(run.out);
  std::string line, source, caret;
  while (std::getline(lines, line)) {
    if (line.rfind("  1 | ", 0) == 0) {
      source = line.substr(6);
      std::getline(lines, caret);
      break;
    }
  }
  ASSERT_FALSE(source.empty()) << run.out;
  EXPECT_LE(source.size(), 170u) << source;
  EXPECT_EQ(source.rfind("...", 0), 0u) << source;
  EXPECT_EQ(source.substr(source.size() - 3), "...") << source;
  const std::size_t bad = source.find("\"850mv\"");
  ASSERT_NE(bad, std::string::npos) << source;
  EXPECT_EQ(caret.find('^'), 6 + bad) << source << "\n" << caret;
}

}  // namespace

namespace {

// --max-errors shows the findings up to the n-th error and says how many
// more there are; a rule with several findings gets a count by rule. The
// exit code and the summary count every finding.
TEST(CheckOutput, MaxErrorsLeavesTheRestOutAndCountsThemByRule) {
  BROKEN_COPY copy;
  // Three molecules that are no category: one rule, three findings.
  check_test::apply_edit(copy.root(), {{"file", "helix/micro/Z1802/cat_r2.category.json"},
                                       {"replace", R"({"LUT6": "", "FDRE": "", "CARRY8": ""})"},
                                       {"with", R"({"LUT7": "", "FDRX": "", "CARRY9": ""})"}});
  const RUN all = check_test::check(copy);
  ASSERT_EQ(all.exit_code, 1);
  const RUN one = check_test::check(copy, {"--max-errors", "1"});
  EXPECT_EQ(one.exit_code, 1);
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  EXPECT_GT(count(all.out, ": error: "), 1u) << all.out;
  EXPECT_EQ(count(one.out, ": error: "), 1u) << one.out;
  EXPECT_TRUE(contains(one.out, "more findings not shown (--max-errors 1)\n")) << one.out;
  EXPECT_TRUE(contains(one.out, "findings by rule: ")) << one.out;
  // The summary is the same, whatever is shown.
  EXPECT_EQ(all.out.substr(all.out.rfind("family helix")), one.out.substr(one.out.rfind("family helix")));
}

}  // namespace

namespace {

// --format github: one workflow annotation per finding, its data escaped
// (a newline is %0A, so that each stays one line), then the summary.
TEST(CheckOutput, GithubFormatIsOneAnnotationPerFinding) {
  BROKEN_COPY copy;
  check_test::apply_edit(copy.root(), {{"file", "helix/ddb_helix_vid_pwr.json"},
                                       {"replace", R"("800MV": 0.92, "850MV": 1.0, "950MV": 1.12)"},
                                       {"with", R"("800MV": 0.92, "850mv": 1.0, "950MV": 1.12)"}});
  const RUN run = check_test::check(copy, {"--format", "github"});
  EXPECT_EQ(run.exit_code, 1);
  std::istringstream lines(run.out);
  std::string annotation, summary;
  std::getline(lines, annotation);
  std::getline(lines, summary);
  EXPECT_EQ(annotation.rfind("::error file=", 0), 0u) << annotation;
  EXPECT_TRUE(
      contains(annotation, "helix/ddb_helix_vid_pwr.json,line=5,col=42,title=pdev check shape.name::"))
      << annotation;
  EXPECT_TRUE(contains(annotation, "850mv is not a valid name for a VID voltage")) << annotation;
  EXPECT_TRUE(contains(annotation, "%0Aexpected: <millivolts>MV")) << annotation;
  EXPECT_EQ(summary.rfind("family helix in ", 0), 0u) << run.out;
  EXPECT_FALSE(std::getline(lines, summary)) << run.out;

  const RUN refused = check_test::check(copy, {"--format", "sarif2"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(contains(refused.err, "--format: takes text, json, github or sarif; 'sarif2' is none of them"))
      << refused.err;
}

}  // namespace
