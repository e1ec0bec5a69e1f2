// A question that stops on broken data reports the finding that `pdev check`
// gives for the same fault: the same file, line, column, key path, expected
// and found, and says how to list every fault.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/cli_fixture.h"

namespace {

// One edit of a fresh sample copy and the question asked of it. The question holds neither `--db`
// nor `--json`: the test adds them, so the same words serve the JSON run and the text run.
struct BrokenQuestionCase {
  const char* name;
  const char* file;    // below the database root
  // An empty text means that `after` becomes the whole file; EmptyCategoryFile leaves both empty
  // and so writes a file of no bytes.
  const char* before;  // replaced, once, by `after`
  const char* after;
  std::vector<std::string> question;
};

const char* const k_die_model_z1801 = "helix/micro/Z1801/cat_r1.category.json";

const BrokenQuestionCase k_cases[] = {
    {"ItdSlopeAsText",
     "helix/ddb_helix_vid_pwr.json",
     "\"ITD_SLOPE\": 2.0",
     "\"ITD_SLOPE\": \"2.0\"",
     {"vid", "--device", "hx4510", "--speed-grade", "SG_1", "--power-model", "PM_PRODUCTION"}},
    {"EmptyCategoryFile", "helix/micro/Z1802/cat_r2.category.json", "", "", {"tree", "--die", "Z1802"}},
    {"EmptyAttributeOfAMolecule",
     k_die_model_z1801,
     "\"URAM288\": \"\"",
     "\"URAM288\": {}",
     {"category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"}},
    {"CategoryUnderTwoParents",
     k_die_model_z1801,
     "\"PE_DIST_RAM\": \"\"}",
     "\"PE_DIST_RAM\": \"\", \"PE_LOGIC\": \"\"}",
     {"tree", "--die", "Z1801"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const BrokenQuestionCase& c, std::ostream* out) { *out << c.name; }

class BrokenQuestion : public ::testing::TestWithParam<BrokenQuestionCase> {};

TEST_P(BrokenQuestion, CarriesTheFindingOfTheCheck) {
  const BrokenQuestionCase& c = GetParam();
  const cli::BROKEN_COPY db;
  std::string text = cli::read_file(db.file(c.file));
  if (*c.before == '\0') {
    text = c.after;  // the whole file
  } else {
    // Stops the case when the sample no longer holds the text; otherwise `replace` at npos would
    // throw.
    const std::size_t at = text.find(c.before);
    ASSERT_NE(at, std::string::npos) << c.before;
    text.replace(at, std::string(c.before).size(), c.after);
  }
  db.write(c.file, text);

  // `--json` is an option of the tool, so it goes before the subcommand; `db.pdev` then puts `--db
  // <root>` in front of both.
  std::vector<std::string> json_question = {"--json"};
  json_question.insert(json_question.end(), c.question.begin(), c.question.end());
  const cli::RUN asked = db.pdev(json_question);
  ASSERT_EQ(asked.exit_code, 1) << asked.err;
  // Held by value: the parsed document is a temporary, and a reference into it would dangle.
  const nlohmann::json error = nlohmann::json::parse(asked.out).at("error");
  ASSERT_TRUE(error.contains("finding")) << asked.out;
  const nlohmann::json& finding = error.at("finding");

  const cli::RUN checked = db.pdev({"--json", "check"});
  ASSERT_EQ(checked.exit_code, 1);
  const nlohmann::json findings = nlohmann::json::parse(checked.out).at("findings");
  bool found = false;
  // Compares whole objects, so each field must agree. The finding may stand anywhere in the list,
  // as one edit can give the check several.
  for (const nlohmann::json& each : findings) found = found || each == finding;
  EXPECT_TRUE(found) << "the question's finding " << finding.dump() << " is not one of the check's "
                     << findings.dump();
  EXPECT_EQ(finding.at("file"), c.file);
  EXPECT_GT(finding.at("line").get<int>(), 0);

  // In text: the error line, then the finding as the check prints it, then
  // the command that lists every fault.
  const cli::RUN shown = db.pdev(c.question);
  // JSON gives the file relative to the database root, text gives it with the root. ItdSlopeAsText
  // thus reads `<root>/helix/ddb_helix_vid_pwr.json:38:20: error: ...`.
  const std::string place = db.file(c.file) + ":" + std::to_string(finding.at("line").get<int>()) + ":" +
                            std::to_string(finding.at("column").get<int>()) +
                            ": error: " + finding.at("message").get<std::string>();
  EXPECT_TRUE(cli::contains(shown.err, "pdev: broken data: ")) << shown.err;
  // The newlines on both sides require the place and message to fill a line of their own.
  EXPECT_TRUE(cli::contains(shown.err, "\n" + place + "\n")) << shown.err;
  if (!finding.at("expected").get<std::string>().empty()) {
    EXPECT_TRUE(cli::contains(shown.err, "  expected: " + finding.at("expected").get<std::string>()))
        << shown.err;
  }
  EXPECT_TRUE(
      cli::contains(shown.err, "  run `pdev check --db " + db.root() + " --family helix` for every fault"))
      << shown.err;
}

// The case name ends the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenQuestion, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
