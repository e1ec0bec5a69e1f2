// The pieces of pdev's HTML pages: escaping of hostile text everywhere data
// reach the page, the nesting of collapsible trees, and the SVG plot's points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pdev/report/html.h"

namespace {

// Renders small literal inputs through pdev_html and judges the result as plain text: either the
// whole string is compared or fragments of markup are counted and searched. The expectations
// therefore depend on the exact spelling, attribute order and line breaks of the output.
// occurrences counts fragments without overlap and needs a non-empty part, since an empty one
// would match at the same place for ever; attribute_values collects what the plot test reads back
// as numbers.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

TEST(HtmlEscape, EveryMarkupCharacterBecomesAReference) {
  struct CASE {
    std::string text;
    std::string escaped;
  };
  // The NUL case gives its length, 3, because a plain literal would end at the NUL and test only
  // "a". The last case shows that characters outside ASCII pass through unchanged.
  for (const CASE& c :
       {CASE{"", ""}, CASE{"Block RAM", "Block RAM"},
        CASE{"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        CASE{"a & b", "a &amp; b"}, CASE{"&amp;", "&amp;amp;"},  // text that looks escaped is still text
        CASE{"\" onmouseover=\"x", "&quot; onmouseover=&quot;x"}, CASE{"it's", "it&#39;s"},
        CASE{std::string("a\0b", 3), "a&#xFFFD;b"}, CASE{"µ 36 Kb — 1 ≤ 2", "µ 36 Kb — 1 ≤ 2"}}) {
    EXPECT_EQ(pdev_html::escape(c.text), c.escaped) << c.text;
  }
}

// A name that is markup must stay text in every place a page puts one.
TEST(HtmlEscape, NoPieceLetsMarkupThrough) {
  const std::string hostile = "<img src=x onerror=\"alert('x')\">&";
  pdev_html::Table table{{hostile}, {{hostile, hostile}}, {1}, {hostile}, hostile, hostile};
  pdev_html::Plot plot{hostile, hostile, hostile, {{hostile, hostile, {{1, 2, hostile, hostile}}}}, 100, 100};
  const std::vector<std::string> pieces{pdev_html::element("td", hostile, hostile), pdev_html::table(table),
                                        pdev_html::svg_plot(plot),
                                        pdev_html::page(hostile, pdev_html::element("p", hostile))};
  for (const std::string& html : pieces) {
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("\"alert"), std::string::npos) << html;
    EXPECT_EQ(html.find("onerror=\""), std::string::npos) << html;
    // Guards against passing by leaving the text out: at least one escaped copy has to be there.
    EXPECT_NE(html.find(pdev_html::escape(hostile)), std::string::npos) << html;
  }
}

TEST(HtmlTable, PadsShortRowsAndMarksNumericColumns) {
  const std::string html =
      pdev_html::table({{"name", "mV"}, {{"a", "850"}, {"b"}}, {1}, {"", "default"}, "vid-table", ""});
  // Two rows of two columns give four cells, although the second row supplied only one. The
  // pattern stops before the class, so plain and numeric cells both count.
  EXPECT_EQ(occurrences(html, "<td"), 4u);
  EXPECT_EQ(occurrences(html, "<td class=\"num\">"), 2u);
  EXPECT_NE(html.find("<tr class=\"default\"><td>b</td><td class=\"num\"></td></tr>"), std::string::npos)
      << html;
}

// The nodes' depths and where each node ends up: under its parent, its
// siblings after it, every <details> closed.
TEST(HtmlTree, NestsByDepthAndClosesEveryNode) {
  const std::vector<pdev_html::TreeNode> nodes{{0, "A", ""},  {1, "A1", ""}, {2, "A1a", ""},
                                               {1, "A2", ""}, {0, "B", "b"}, {1, "B1", ""}};
  // With 1 as the second argument, nodes at depth 0 carry the open attribute and deeper ones do
  // not.
  const std::string html = pdev_html::tree(nodes, 1);
  const std::string node = "<details class=\"node\"><summary>";
  const std::string open = "<details class=\"node\" open><summary>";
  // A1a is followed by two closings, its own and A1's, because A2 returns to depth 1; B at depth 0
  // likewise closes A2 and A. B's body follows its summary with no line break added.
  const std::string expected = "<div class=\"tree\">\n" + open + "A</summary>\n" + node + "A1</summary>\n" +
                               node + "A1a</summary>\n</details>\n</details>\n" + node +
                               "A2</summary>\n</details>\n</details>\n" + open + "B</summary>\nb" + node +
                               "B1</summary>\n</details>\n</details>\n</div>\n";
  EXPECT_EQ(html, expected);
  EXPECT_EQ(pdev_html::tree({}), "<div class=\"tree\">\n</div>\n");
}

TEST(HtmlTree, RefusesANodeThatSkipsALevel) {
  // The first node has to be at depth 0, and a later one may go only one level below its
  // predecessor: 0 then 2 has no parent at depth 1.
  EXPECT_THROW(pdev_html::tree({{1, "orphan", ""}}), std::invalid_argument);
  EXPECT_THROW(pdev_html::tree({{0, "A", ""}, {2, "A??", ""}}), std::invalid_argument);
}

// A chain far deeper than a stack would take in frames.
TEST(HtmlTree, DeepChainNeedsNoFramePerLevel) {
  constexpr std::size_t depth = 200000;
  std::vector<pdev_html::TreeNode> nodes;
  for (std::size_t level = 0; level < depth; ++level) nodes.push_back({level, "c", ""});
  const std::string html = pdev_html::tree(nodes);
  EXPECT_EQ(occurrences(html, "<details"), depth);
  EXPECT_EQ(occurrences(html, "</details>"), depth);
}

// Returns the values in document order, still escaped as in the markup. The leading space in the
// search text keeps an attribute from matching the tail of a longer name, as cx would in data-cx.
std::vector<std::string> attribute_values(const std::string& html, const std::string& attribute) {
  std::vector<std::string> values;
  const std::string start = " " + attribute + "=\"";
  for (std::size_t at = html.find(start); at != std::string::npos; at = html.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    values.push_back(html.substr(from, html.find('"', from) - from));
  }
  return values;
}

// One circle per point, carrying the texts it was given, at coordinates
// inside the frame even where the data give no range or no number.
TEST(SvgPlot, OneCirclePerPointInsideTheFrame) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct CASE {
    const char* name;
    std::vector<pdev_html::PlotPoint> points;
  };
  // Equal values and a single point leave an axis with no extent, where plain scaling would divide
  // by zero; a NaN must not spread to the coordinates.
  for (const CASE& c :
       {CASE{"three", {{800, 0.9, "800", "0.9"}, {850, 1, "850", "1"}, {950, 1.1, "950", "1.1"}}},
        CASE{"one point", {{850, 1, "850", "1"}}}, CASE{"equal values", {{0, 0, "0", "0"}, {0, 0, "0", "0"}}},
        CASE{"not a number", {{850, nan, "850", "nan"}, {900, 1, "900", "1"}}}, CASE{"none", {}}}) {
    SCOPED_TRACE(c.name);
    pdev_html::Plot plot{
        "t", "mV", "scaler", {{"static", "series-a", c.points}, {"dynamic", "series-b", c.points}}, 400, 200};
    const std::string html = pdev_html::svg_plot(plot);
    EXPECT_EQ(occurrences(html, "<circle"), 2 * c.points.size());
    std::vector<std::string> expected_x;
    for (int series = 0; series < 2; ++series)
      for (const pdev_html::PlotPoint& point : c.points) expected_x.push_back(point.x_text);
    EXPECT_EQ(attribute_values(html, "data-x"), expected_x);
    for (const char* axis : {"cx", "cy"}) {
      for (const std::string& value : attribute_values(html, axis)) {
        // std::stod accepts "nan" and "inf" without throwing, so the finite check is what catches
        // them.
        const double at = std::stod(value);
        EXPECT_TRUE(std::isfinite(at)) << axis << "=" << value;
        EXPECT_GE(at, 0.0);
        EXPECT_LE(at, 400.0);
      }
    }
    EXPECT_NE(html.find(">mV</text>"), std::string::npos);
    EXPECT_NE(html.find(">scaler</text>"), std::string::npos);
  }
}

}  // namespace
