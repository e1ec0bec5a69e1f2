// The report's page of the sample family under tight bounds: each bound
// cuts what it bounds and the page says how much it left out, and check
// findings are placed file:line:column (the file alone without a line).
#include "tools/pdev/report/family_page.h"

#include <gtest/gtest.h>

#include <string>

#include "pdev/pdev.h"

namespace {

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". `part` must not be empty, since
// the search would then never move on.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// A `line` of 0 stands for a finding without a place in its file.
pdev_check::FINDING finding(const std::string& file, int line, int column, const std::string& message) {
  pdev_check::FINDING f;
  f.file = file;
  f.line = line;
  f.column = column;
  f.rule = "shape.type";
  f.message = message;
  return f;
}

// The family is opened once and shared by the tests, which only read it.
class FamilyPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The Database is a temporary that ends with this statement, so the tests rely on the Family
    // working without it.
    s_family = new pdev::Family(pdev::Database(std::string(PDEV_SOURCE_DIR) + "/data/devdb").family("helix"));
  }
  static void TearDownTestSuite() {
    delete s_family;
    s_family = nullptr;
  }
  static pdev::Family* s_family;
};
pdev::Family* FamilyPage::s_family = nullptr;

TEST_F(FamilyPage, EachBoundCutsWhatItBoundsAndSaysSo) {
  // Filled by hand, as the page only shows the result it is given and the sample has no faults of
  // its own.
  pdev_check::CHECK_RESULT check;
  check.database = "db";
  check.errors = 3;
  check.findings = {finding("helix/ddb_helix_vid_pwr.json", 38, 20, "the ITD slope must be a number"),
                    finding("helix/micro/m.json", 0, 0, "a file without a place"),
                    finding("keys.json", 2, 3, "the third")};
  // Set by position: 2 VID tables and 2 findings, 3 molecule entries and 4 categories per die
  // model, 5 rows per table.
  const pdev_report::PageLimits limits{2, 3, 4, 5, 2};
  const std::string html = pdev_report::family_page(*s_family, check, limits).html;

  EXPECT_EQ(occurrences(html, "class=\"vid-block\""), 2u);
  // 2 shown and 10 left out make the 12 tables that the unbounded page below has.
  EXPECT_NE(html.find("10 more VID tables were left out"), std::string::npos);
  // 3 die models, each with at most 4 categories and 3 molecule entries: a
  // category's molecules are listed whole or not at all (1 + 3 + 3 here).
  EXPECT_EQ(occurrences(html, "<li class=\"molecule\""), 7u);
  // Only the sum, 11, is compared. One die model stays under its bound of 4 with 3 categories.
  EXPECT_EQ(occurrences(html, "<details class=\"node\""), 4u + 3u + 4u);
  EXPECT_NE(
      html.find("Left out to keep the page small: 5 categories and 12 molecule entries; pdev tree --die "
                "Z1801 --config helix_production shows them all."),
      std::string::npos);
  for (const char* table : {"som-table", "mos-table", "rail-table"}) {
    const std::size_t start = html.find(std::string("<table class=\"") + table + "\">");
    ASSERT_NE(start, std::string::npos) << table;
    // Looks only as far as this table's own end tag. One header row and 5 data rows give 6.
    EXPECT_EQ(occurrences(html.substr(start, html.find("</table>", start) - start), "<tr>"), 1u + 5u)
        << table;
  }
  // 5 shown and 11 left out make 16 SOM rows.
  EXPECT_NE(html.find("11 more rows were left out to keep the page small; pdev som shows each."),
            std::string::npos);
  EXPECT_NE(html.find("<td>helix/ddb_helix_vid_pwr.json:38:20</td>"), std::string::npos);
  // The closing tag right after the name proves that no ":0:0" is printed.
  EXPECT_NE(html.find("<td>helix/micro/m.json</td>"), std::string::npos);
  // The bound of 2 keeps the first findings in their given order and drops the third, hence the
  // singular "1 more finding was" below.
  EXPECT_EQ(html.find("the third"), std::string::npos);
  EXPECT_NE(html.find("1 more finding was left out; pdev check shows them all."), std::string::npos);
}

TEST_F(FamilyPage, WithinItsBoundsNothingIsLeftOut) {
  // Leaves out the limits to get the default ones, and passes an empty check result.
  const std::string html = pdev_report::family_page(*s_family, {}).html;
  EXPECT_EQ(html.find("left out"), std::string::npos);
  EXPECT_EQ(occurrences(html, "class=\"vid-block\""), 12u);
}

}  // namespace
