// pdev diff OLD NEW: its text and JSON output and its exit codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/next_version.h"
#include "tests/tools/cli_fixture.h"

namespace {

using cli::contains;

// The sample and its next version (tests/support/next_version.h), and a copy
// that does not check sound (its ITD slope is a text).
class DiffCommand : public ::testing::Test {
 protected:
  // Both copies already exist when the body runs, because members are built first. Each test gets
  // its own pair, so no test sees the edits of another.
  DiffCommand() {
    next_version::make(m_next.root());
    std::string vid = cli::read_file(m_broken.file("helix/ddb_helix_vid_pwr.json"));
    const std::string slope = "\"ITD_SLOPE\": 2.0";
    // If the sample lost this text, `find` would give npos and `replace` would throw, so the tests
    // could not run on a copy that is sound after all.
    m_broken.write("helix/ddb_helix_vid_pwr.json",
                   vid.replace(vid.find(slope), slope.size(), "\"ITD_SLOPE\": \"2.0\""));
  }
  std::string next() const { return m_next.root(); }
  std::string broken() const { return m_broken.root(); }

 private:
  // The folder names tell the two sides apart in output that quotes a path; each copy lies in a
  // temporary folder of its own.
  cli::BROKEN_COPY m_next{"next"};
  cli::BROKEN_COPY m_broken{"broken"};
};

TEST_F(DiffCommand, ExitCodeSaysSameDifferentOrTrouble) {
  // The table is built inside the test because the paths of the copies are random and known only
  // once the fixture exists. The counts add up as 1 device, 2 category paths and 8 SOM scalers: 11
  // differences, 10 of them changed. With tolerance 0.5 there remain 3, so 8 changes drop out, as
  // many as there are SOM scalers.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    // An empty part is found in every text, so "" here or in `err` demands nothing of that stream.
    std::string out;  // a part of stdout
    std::string err;  // a part of stderr
  } cases[] = {
      {{"diff", cli::k_sample_db, cli::k_sample_db}, 0, "same answers: family helix of ", ""},
      {{"diff", cli::k_sample_db, next()}, 1, "11 differences: 1 added, 0 removed, 10 changed", ""},
      {{"diff", cli::k_sample_db, next(), "--tolerance", "0.5"},
       1,
       "3 differences: 1 added, 0 removed, 2 changed",
       ""},
      // --db names neither side.
      {{"--db", next(), "diff", cli::k_sample_db, cli::k_sample_db}, 0, "same answers", ""},
      {{"diff", cli::k_sample_db}, 2, "", "pdev: diff needs NEW"},
      {{"diff", cli::k_sample_db, next(), "--tolerance", "-1"}, 2, "", "pdev: the tolerance -1 is not"},
      {{"diff", cli::k_sample_db, next(), "--tolerance", "tiny"}, 2, "", "'tiny' is not a number"},
      {{"diff", cli::k_sample_db, next(), "--temperature", "2000"}, 2, "", "not a junction temperature"},
      {{"diff", cli::k_sample_db, next() + "/nowhere"}, 2, "", "is not a folder"},
      {{"--family", "helx", "diff", cli::k_sample_db, next()}, 2, "", "did you mean helix?"},
      // A database that does not check sound: its findings, nothing compared.
      {{"diff", cli::k_sample_db, broken()},
       2,
       "the new database " + broken(),
       "pdev: the new database " + broken() + " does not check sound"},
      {{"diff", broken(), cli::k_sample_db},
       2,
       "ddb_helix_vid_pwr.json:38:20: error: the ITD slope must be",
       ""},
  };
  for (const auto& c : cases) {
    // Uses `cli::pdev`, which adds no `--db`, so a run has that option only where its case lists
    // it.
    const cli::RUN run = cli::pdev(c.args);
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    EXPECT_EQ(run.exit_code, c.exit_code) << line << "\n" << run.out << run.err;
    EXPECT_TRUE(contains(run.out, c.out)) << line << "\n" << run.out;
    EXPECT_TRUE(contains(run.err, c.err)) << line << "\n" << run.err;
    // A finished comparison, same or different, must leave stderr empty; the "" in the table could
    // not show that. With exit code 2 the explanation may be on either stream.
    if (c.exit_code < 2) {
      EXPECT_EQ(run.err, "") << line;
    }
  }
}

TEST_F(DiffCommand, TextGroupsTheChangesBySubjectWithCounts) {
  const cli::RUN run = cli::pdev({"diff", cli::k_sample_db, next()});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  // Ends within the first SOM line, just before its values, so the test fixes the order of the
  // groups and their headings without fixing the numbers.
  const std::string expected_start =
      "devices: 1 added\n"
      "  added    device hx3311\n"
      "category paths: 2 changed\n"
      "  changed  category path of helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=RAM: PE_FABRIC > "
      "PE_MEMORY > "
      "PE_DIST_RAM > LUTRAM -> PE_FABRIC > PE_MEMORY > PE_LUT_MEMORY > LUTRAM\n"
      "  changed  category path of helix_production/Z1801/TOP_FABRIC/LUTRAM/LUT_MODE=ROM: PE_FABRIC > "
      "PE_MEMORY > "
      "PE_DIST_RAM > LUTRAM -> PE_FABRIC > PE_MEMORY > PE_LUT_MEMORY > LUTRAM\n"
      "SOM scalers: 8 changed\n"
      "  changed  SOM scalers of Z1801/VCCAUX_BUMP/SG_1/PM_PRELIMINARY: ";
  // `substr` clips at the end of a shorter output, so missing text shows as a mismatch and does
  // not throw.
  EXPECT_EQ(run.out.substr(0, expected_start.size()), expected_start) << run.out;
  // The largest step is from a factor 1.10 to 1.12: 1.12 / 1.10 - 1 = 0.0182.
  EXPECT_TRUE(contains(run.out, "(largest change +1.82%)\n")) << run.out;

  // Swapping the sides turns added into removed and changes the base of the percentage to the new
  // old side: 1.10 / 1.12 - 1 = -0.0179, not -0.0182.
  const cli::RUN reverse = cli::pdev({"diff", next(), cli::k_sample_db});
  EXPECT_TRUE(contains(reverse.out, "devices: 1 removed\n  removed  device hx3311\n")) << reverse.out;
  EXPECT_TRUE(contains(reverse.out, "(largest change -1.79%)\n")) << reverse.out;
}

TEST_F(DiffCommand, JsonGivesEachChangeWithItsKeyAndValues) {
  const cli::RUN run = cli::pdev({"--json", "diff", cli::k_sample_db, next()});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["outcome"], "different");
  EXPECT_EQ(out["counts"], (nlohmann::json{{"added", 1}, {"removed", 0}, {"changed", 10}}));
  // Must be an ASSERT: the lines below index up to 10, and indexing a const JSON array past its
  // end is undefined.
  ASSERT_EQ(out["changes"].size(), 11u);
  // An added subject has no old or new value to show, yet each member is still present, as null or
  // empty. Equality of the whole object also rules out extra members.
  EXPECT_EQ(out["changes"][0], (nlohmann::json{{"kind", "added"},
                                               {"subject", "device"},
                                               {"key", {"hx3311"}},
                                               {"attributes", nlohmann::json::object()},
                                               {"before", nullptr},
                                               {"after", nullptr},
                                               {"before_values", nlohmann::json::array()},
                                               {"after_values", nlohmann::json::array()},
                                               {"largest_relative_change", nullptr}}));
  // Entry 1 is the first category path, after the single device; RAM comes before ROM as in the
  // text output.
  EXPECT_EQ(out["changes"][1]["attributes"], (nlohmann::json{{"LUT_MODE", "RAM"}}));
  // The last entry: 1 device and 2 category paths take indices 0 to 2, the 8 SOM scalers take 3 to
  // 10.
  const nlohmann::json& som = out["changes"][10];
  EXPECT_EQ(som["key"], (nlohmann::json{"Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION"}));
  // Floats as the shortest decimals of the floats: 1.08 * 1.1 and 1.08 * 1.12.
  EXPECT_EQ(som["before_values"][0], 1.08);
  // The first value is equal on both sides, so the lists also carry values that did not change;
  // what made this entry a change lies further on.
  EXPECT_EQ(som["after_values"][0], 1.08);
  // JSON gives a fraction, about 0.01818, where the text prints +1.82%. The margin allows for
  // values stored as floats.
  EXPECT_NEAR(som["largest_relative_change"].get<double>(), 1.12 / 1.1 - 1.0, 1e-6);

  // Here the old side is the broken one. The refusal is still a full JSON document on stdout,
  // although the exit code is 2.
  const cli::RUN not_compared = cli::pdev({"--json", "diff", broken(), cli::k_sample_db});
  ASSERT_EQ(not_compared.exit_code, 2) << not_compared.err;
  const nlohmann::json refused = nlohmann::json::parse(not_compared.out);
  EXPECT_EQ(refused["outcome"], "not_compared");
  EXPECT_EQ(refused["old"]["sound"], false);
  EXPECT_EQ(refused["old"]["check"]["findings"][0]["line"], 38);
  EXPECT_EQ(refused["new"]["sound"], true);
  // Only the side that is not sound carries its check report, so a reader must test for the member
  // first.
  EXPECT_FALSE(refused["new"].contains("check"));
}

}  // namespace
