/*
 * Turns a finished family diff into one HTML string: a heading, a summary block and, when
 * something changed, a table of counts followed by sections of changes. Each run of changes with
 * the same subject is walked once and feeds both its row in the summary table and its own section,
 * so the two agree. The code keeps no state between calls and only reads the diff it is given.
 */
#include "tools/pdev/report/diff_page.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/pdev/report/html.h"
#include "tools/pdev/tool_common.h"

namespace pdev_report {

namespace {

namespace html = pdev_html;

// Where a change is: its key, and for a category path or an attribute value
// its combination in words.
std::string place_of(const pdev::DiffChange& change) {
  // A key of K and 2 with the attributes M=A and N=B reads "K/2 {M=A, N=B}"; without attributes
  // the braces are dropped.
  std::string place = joined(change.key, "/");
  if (!change.attributes.empty()) {
    std::string combination;
    for (const auto& attribute : change.attributes)
      combination += (combination.empty() ? "" : ", ") + attribute.first + "=" + attribute.second;
    place += " {" + combination + "}";
  }
  return place;
}

std::string count_text(std::size_t count, const char* word) { return std::to_string(count) + " " + word; }

}  // namespace

std::string percent_change(double change) {
  char text[32];
  // %g drops trailing zeros and turns to an exponent from about 1000 percent on: 0.5 gives "+50%",
  // 0 gives "+0%" and 12.345 gives "+1.23e+03%".
  std::snprintf(text, sizeof text, "%+.3g%%", change * 100.0);
  return text;
}

std::string diff_page(const pdev::FamilyDiff& diff) {
  std::string body = html::element("h1", "pdev diff: family " + diff.new_family);
  char options[96];
  std::snprintf(options, sizeof options, "tolerance %g, VID tables at %g C", diff.options.tolerance,
                static_cast<double>(diff.options.temperature_c));
  body += "<p class=\"lead\">" + html::escape("old: " + diff.old_root) + "<br>" +
          html::escape("new: " + diff.new_root) + "<br>" + html::escape(options) + "</p>\n";
  body += "<div id=\"diff-summary\" data-changes=\"" + std::to_string(diff.changes.size()) +
          "\" data-questions=\"" + std::to_string(diff.questions) + "\">\n";
  if (diff.changes.empty()) {
    body += html::element(
        "p", "The answers are the same (" + std::to_string(diff.questions) + " questions asked of each).",
        "verdict same");
    body += "</div>\n";
    return html::page("pdev diff: " + diff.new_family, body);
  }

  // One table of counts, then one section per subject, in the diff's order.
  html::Table summary;
  summary.headers = {"subject", "added", "removed", "changed"};
  summary.numeric_columns = {1, 2, 3};
  summary.caption = count_text(diff.changes.size(), "differences");
  std::string sections;
  // The inner loop moves last past the run that starts at first. It takes at least that one
  // change, so the outer loop ends. Subjects A, A, B give the runs [0, 2) and [2, 3); a subject
  // that came back after another one would get a second section.
  for (std::size_t first = 0; first < diff.changes.size();) {
    const pdev::DiffSubject subject = diff.changes[first].subject;
    std::size_t last = first;
    std::size_t counts[3] = {0, 0, 0};
    html::Table rows;
    rows.headers = {"change", "where", "before", "after", "largest relative change"};
    rows.css_class = "changes";
    while (last < diff.changes.size() && diff.changes[last].subject == subject) {
      const pdev::DiffChange& change = diff.changes[last++];
      // The kind's value is the index, so 0, 1 and 2 must stay added, removed and changed, as the
      // summary's columns expect.
      ++counts[static_cast<int>(change.kind)];
      rows.rows.push_back(
          {pdev::to_string(change.kind), place_of(change), change.before, change.after,
           change.largest_relative_change ? percent_change(*change.largest_relative_change) : ""});
      rows.row_classes.push_back(std::string("change-") + pdev::to_string(change.kind));
    }
    summary.rows.push_back({pdev::to_plural(subject), std::to_string(counts[0]), std::to_string(counts[1]),
                            std::to_string(counts[2])});
    sections += std::string("<section data-subject=\"") + pdev::to_identifier(subject) + "\">\n" +
                html::element(
                    "h2", std::string(pdev::to_plural(subject)) + " (" + std::to_string(last - first) + ")") +
                html::table(rows) + "</section>\n";
    first = last;
  }
  body += html::table(summary) + "</div>\n" + sections;
  return html::page("pdev diff: " + diff.new_family, body);
}

}  // namespace pdev_report
