#include "tools/pdev/check/report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pdev_check {
namespace {

// Wraps a text in an ANSI escape sequence and a reset, or returns it unchanged when colors are
// off, so callers need no branch of their own.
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
  // Column 4 of a line that starts with a tab gives a tab and two spaces, which puts the caret
  // under the fourth byte. A column past the end of the line stops at its end.
  for (int i = 0; i + 1 < column && i < static_cast<int>(source.size()); ++i) {
    const unsigned char c = static_cast<unsigned char>(source[static_cast<std::size_t>(i)]);
    // A two-byte letter thus adds one space, not two, as it fills one place on the screen.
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

// Goes by the counters, not the findings list, so the two must agree. No errors and 2 warnings is
// sound by default but not under strict.
bool is_sound(const CHECK_RESULT& result, const REPORT_OPTIONS& options) {
  return result.errors == 0 && (!options.strict || result.warnings == 0);
}

namespace {

// The summary line of a report.
std::string summary_line(const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// A finding in a few lines of plain text, for services that show one text
// per finding: the message with its key path, then what was expected, what
// was found and the suggestion.
std::string finding_text(const FINDING& finding) {
  std::string text = finding.message;
  if (!finding.path.empty()) text += " (at " + finding.path + ")";
  if (!finding.expected.empty()) text += "\nexpected: " + finding.expected;
  if (!finding.found.empty()) text += "\nfound: " + finding.found;
  if (!finding.did_you_mean.empty()) text += "\ndid you mean " + finding.did_you_mean + "?";
  return text;
}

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
    out << "::" << (error ? "error" : "warning") << " " << properties
        << "::" << github_escaped(finding_text(finding), false) << "\n";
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

// `path` as the path of a URI: every byte but the unreserved characters and
// '/' percent-encoded, so that spaces, '#', '%' and UTF-8 survive.
std::string uri_path(const std::string& path) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += k_hex[byte >> 4];
      out += k_hex[byte & 0x0F];
    }
  }
  return out;
}

// The database root as a file URI of a folder (a base URI ends with '/').
std::string root_uri(const std::string& database) {
  std::filesystem::path root(database);
  if (!root.is_absolute()) root = std::filesystem::absolute(root);
  std::string path = root.lexically_normal().generic_string();
  if (path.empty() || path.back() != '/') path += '/';
  return "file://" + uri_path(path);
}

// A 1-based byte column of `source` as a 1-based column of code points:
// continuation bytes of UTF-8 take no column, as in the caret line; bytes
// past the end of the line count one each.
int code_point_column(const std::string& source, int column) {
  int points = 1;
  for (int i = 0; i + 1 < column; ++i) {
    if (i >= static_cast<int>(source.size()) ||
        (static_cast<unsigned char>(source[static_cast<std::size_t>(i)]) & 0xC0) != 0x80)
      ++points;
  }
  return points;
}

const char* sarif_level(bool error) { return error ? "error" : "warning"; }

}  // namespace

nlohmann::ordered_json sarif_report(const CHECK_RESULT& result, const REPORT_OPTIONS& options,
                                    const std::string& tool_version) {
  using JSON = nlohmann::ordered_json;
  JSON rules = JSON::array();
  std::map<std::string, std::size_t> rule_index;
  for (const RULE& rule : pdev_check::rules()) {
    rule_index[rule.id] = rules.size();
    rules.push_back({{"id", rule.id},
                     {"shortDescription", {{"text", rule.about}}},
                     {"defaultConfiguration", {{"level", sarif_level(rule.severity == SEVERITY::ERROR)}}}});
  }
  JSON results = JSON::array();
  for (const FINDING& finding : result.findings) {
    // A finding of the database as a whole points at its root folder.
    JSON artifact = {{"uri", finding.file.empty() ? std::string("./") : uri_path(finding.file)},
                     {"uriBaseId", "SRCROOT"}};
    JSON physical = {{"artifactLocation", std::move(artifact)}};
    if (finding.line > 0) {
      JSON region = {{"startLine", finding.line}};
      if (finding.column > 0) region["startColumn"] = code_point_column(finding.source_line, finding.column);
      physical["region"] = std::move(region);
    }
    JSON location = {{"physicalLocation", std::move(physical)}};
    if (!finding.path.empty())
      location["logicalLocations"] = JSON::array({{{"fullyQualifiedName", finding.path}}});
    JSON entry = {{"ruleId", finding.rule},
                  {"ruleIndex", rule_index.at(finding.rule)},
                  {"level", sarif_level(finding.severity == SEVERITY::ERROR || options.strict)},
                  {"message", {{"text", finding_text(finding)}}},
                  {"locations", JSON::array({std::move(location)})}};
    JSON properties = JSON::object();
    if (!finding.expected.empty()) properties["expected"] = finding.expected;
    if (!finding.found.empty()) properties["found"] = finding.found;
    if (!finding.did_you_mean.empty()) properties["didYouMean"] = finding.did_you_mean;
    if (!properties.empty()) entry["properties"] = std::move(properties);
    results.push_back(std::move(entry));
  }
  JSON run = {
      {"tool",
       {{"driver",
         {{"name", "pdev"},
          {"version", tool_version},
          {"semanticVersion", tool_version},
          {"rules", std::move(rules)}}}}},
      // Our columns count bytes; SARIF counts UTF-16 code units unless told.
      {"columnKind", "unicodeCodePoints"},
      {"originalUriBaseIds",
       {{"SRCROOT", {{"uri", root_uri(result.database)}, {"description", {{"text", "The database root"}}}}}}},
      {"automationDetails", {{"id", "pdev-check/" + result.family + "/"}}},
      {"results", std::move(results)},
      {"properties",
       {{"family", result.family},
        {"sound", is_sound(result, options)},
        {"errors", result.errors},
        {"warnings", result.warnings},
        {"filesChecked", result.files.size()},
        {"questions", result.questions}}}};
  return {{"$schema",
           "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json"},
          {"version", "2.1.0"},
          {"runs", JSON::array({std::move(run)})}};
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
