#include "tools/pdev/check/report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdev_check {
namespace {

struct PAINT {
  bool on;
  std::string operator()(const char* code, const std::string& text) const {
    return on ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
  }
};

constexpr const char* k_bold = "1";
constexpr const char* k_red = "1;31";
constexpr const char* k_magenta = "1;35";
constexpr const char* k_green = "1;32";
constexpr const char* k_cyan = "36";
constexpr const char* k_dim = "2";

std::string shown_file(const std::string& database, const FINDING& finding) {
  if (finding.file.empty()) return database;
  return (std::filesystem::path(database) / finding.file).string();
}

// The caret line under `source` for a 1-based byte column: tabs are kept so
// that the caret lines up, continuation bytes of UTF-8 take no column.
std::string caret_prefix(const std::string& source, int column) {
  std::string prefix;
  for (int i = 0; i + 1 < column && i < static_cast<int>(source.size()); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[static_cast<std::size_t>(i)]);
    if ((c & 0xC0) == 0x80) continue;
    prefix += c == '\t' ? '\t' : ' ';
  }
  return prefix;
}

// The part of a source line that a finding shows, and the caret's column in
// it: a long line (a file written on one line, say) is cut to a window
// around the column, with "..." where it was cut, so that a finding stays a
// few lines long.
struct SHOWN_LINE {
  std::string text;
  int column;
};

SHOWN_LINE shown_line(const std::string& source, int column) {
  constexpr std::size_t k_longest = 200;  // shown whole up to this
  constexpr std::size_t k_before = 60;    // bytes kept before the caret in a window
  constexpr std::size_t k_window = 160;
  if (source.size() <= k_longest) return {source, column};
  const auto at_boundary = [&](std::size_t i) {
    while (i < source.size() && (static_cast<unsigned char>(source[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  const std::size_t caret = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  const std::size_t start = at_boundary(caret > k_before ? caret - k_before : 0);
  const std::size_t end = at_boundary(std::min(source.size(), start + k_window));
  const std::string head = start > 0 ? "..." : "";
  const std::string tail = end < source.size() ? "..." : "";
  return {head + source.substr(start, end - start) + tail,
          static_cast<int>(caret - std::min(caret, start) + head.size() + 1)};
}

std::string count_text(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

bool is_sound(const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  return result.errors == 0 && (!options.strict || result.warnings == 0);
}

namespace {

// The summary line of a report.
std::string summary_line(const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// Text in a workflow command: its data, or (`property`) one of its
// properties, which may not hold ':' or ','.
std::string github_escaped(const std::string& text, bool property) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      case ':':
        out += property ? "%3A" : ":";
        break;
      case ',':
        out += property ? "%2C" : ",";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

void print_github_report(std::ostream& out, const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  for (const FINDING& finding : result.findings) {
    const bool error = finding.severity == SEVERITY::ERROR || options.strict;
    // Workflow annotations name files from the working folder (a checkout's
    // root), not from the database's.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    std::filesystem::path file = shown_file(result.database, finding);
    if (!ec && file.is_absolute()) {
      const std::filesystem::path relative = file.lexically_relative(here);
      if (!relative.empty() && relative.native().rfind("..", 0) != 0) file = relative;
    }
    std::string properties = "file=" + github_escaped(file.generic_string(), true);
    if (finding.line > 0) {
      properties += ",line=" + std::to_string(finding.line) + ",col=" + std::to_string(finding.column);
    }
    properties += ",title=" + github_escaped("pdev check " + finding.rule, true);
    std::string message = finding.message;
    if (!finding.path.empty()) message += " (at " + finding.path + ")";
    if (!finding.expected.empty()) message += "\nexpected: " + finding.expected;
    if (!finding.found.empty()) message += "\nfound: " + finding.found;
    if (!finding.did_you_mean.empty()) message += "\ndid you mean " + finding.did_you_mean + "?";
    out << "::" << (error ? "error" : "warning") << " " << properties
        << "::" << github_escaped(message, false) << "\n";
  }
  out << summary_line(result, options) << "\n";
}

void print_text_finding(std::ostream& out, const std::string& database, const FINDING& finding,
                        const REPORT_OPTIONS& options) {
  const PAINT paint{options.color};
  std::string where = shown_file(database, finding);
  if (finding.line > 0) where += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
  const bool error = finding.severity == SEVERITY::ERROR;
  out << paint(k_bold, where + ":") << " "
      << paint(error ? k_red : k_magenta, std::string(severity_name(finding.severity)) + ":") << " "
      << paint(k_bold, finding.message) << "\n";
  if (!finding.path.empty()) out << "  at " << finding.path << "\n";
  if (!finding.source_line.empty()) {
    const std::string number = std::to_string(finding.line);
    const std::string gutter(number.size(), ' ');
    const SHOWN_LINE shown = shown_line(finding.source_line, finding.column);
    out << "  " << paint(k_dim, number + " |") << " " << shown.text << "\n";
    out << "  " << paint(k_dim, gutter + " |") << " " << caret_prefix(shown.text, shown.column)
        << paint(k_green, "^") << "\n";
  }
  if (!finding.expected.empty()) out << "  expected: " << finding.expected << "\n";
  if (!finding.found.empty()) out << "     found: " << finding.found << "\n";
  if (!finding.did_you_mean.empty())
    out << "  " << paint(k_cyan, "did you mean " + finding.did_you_mean + "?") << "\n";
}

void print_text_report(std::ostream& out, const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  const PAINT paint{options.color};
  std::size_t errors_shown = 0;
  std::size_t left_out = 0;
  for (const FINDING& finding : result.findings) {
    if (options.max_errors != 0 && errors_shown >= options.max_errors) {
      ++left_out;
      continue;
    }
    if (finding.severity == SEVERITY::ERROR) ++errors_shown;
    print_text_finding(out, result.database, finding, options);
    out << "\n";
  }
  if (left_out != 0) {
    out << count_text(left_out, "more finding") << " not shown (--max-errors " << options.max_errors
        << ")\n\n";
  }
  if (result.findings.size() > 1) {
    // By rule, the commonest first: what to mend first on a large database.
    std::map<std::string, std::size_t> counts;
    for (const FINDING& finding : result.findings) ++counts[finding.rule];
    std::vector<std::pair<std::string, std::size_t>> by_count(counts.begin(), counts.end());
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Only where a rule repeats: one finding each says nothing new.
    if (by_count.front().second > 1) {
      std::string line;
      for (const auto& [rule, count] : by_count)
        line += (line.empty() ? "" : ", ") + rule + " " + std::to_string(count);
      out << "findings by rule: " << line << "\n";
    }
  }
  const std::string summary = summary_line(result, options);
  out << paint(k_bold, summary) << "\n";
}

nlohmann::ordered_json json_finding(const FINDING& finding) {
  return {{"file", finding.file},
          {"line", finding.line},
          {"column", finding.column},
          {"path", finding.path},
          {"severity", severity_name(finding.severity)},
          {"rule", finding.rule},
          {"message", finding.message},
          {"expected", finding.expected},
          {"found", finding.found},
          {"did_you_mean", finding.did_you_mean}};
}

nlohmann::ordered_json json_report(const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  nlohmann::ordered_json report;
  report["database"] = result.database;
  report["family"] = result.family;
  report["sound"] = is_sound(result, options);
  report["errors"] = result.errors;
  report["warnings"] = result.warnings;
  report["swept"] = result.swept;
  report["questions"] = result.questions;
  report["files"] = nlohmann::ordered_json::array();
  for (const FILE_VERDICT& file : result.files) {
    report["files"].push_back(
        {{"file", file.file},
         {"kind", file.kind.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(file.kind)},
         {"shape_sound", file.shape_sound}});
  }
  report["findings"] = nlohmann::ordered_json::array();
  for (const FINDING& finding : result.findings) {
    report["findings"].push_back(json_finding(finding));
  }
  return report;
}

namespace {

std::string summary_line(const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  std::string summary = "family " + result.family + " in " + result.database + ": ";
  if (is_sound(result, options)) {
    summary += result.warnings == 0 ? "sound" : "sound, with " + count_text(result.warnings, "warning");
  } else {
    summary += count_text(result.errors, "error") + ", " + count_text(result.warnings, "warning") +
               (options.strict && result.errors == 0 ? " (--strict: warnings are errors)" : "");
  }
  summary += " (" + count_text(result.files.size(), "file") + " checked";
  if (result.swept) summary += ", " + count_text(result.questions, "question") + " answered";
  summary += ")";
  return summary;
}

}  // namespace

}  // namespace pdev_check
