// The output of `pdev check`: findings for people (clang-style, with the
// source line and a caret), as JSON, as workflow annotations or as SARIF.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "tools/pdev/check/check.h"

namespace pdev_check {

struct REPORT_OPTIONS {
  bool color = false;          // ANSI colors
  bool strict = false;         // warnings count as errors
  std::size_t max_errors = 0;  // text: stop showing findings after this many errors (0: show all)
};

// Whether the result counts as sound under `options`.
bool is_sound(const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// One finding, as the text report shows each (below), without the blank
// line that follows it there.
void print_text_finding(std::ostream& out, const std::string& database, const FINDING& finding,
                        const REPORT_OPTIONS& options);

// One finding as the JSON report shows each (below).
nlohmann::ordered_json json_finding(const FINDING& finding);

// Each finding as
//   <database>/<file>:<line>:<column>: <severity>: <message>
//     at <key path>
//       <line> | <source line>
//              |     ^
//     expected: ...
//        found: ...
//     did you mean <name>?
// (no more once options.max_errors errors are shown: a line says how many
// were left out), then, when a rule has more than one finding, the count of
// each rule's findings, and a summary line.
void print_text_report(std::ostream& out, const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// Each finding as a GitHub Actions workflow annotation,
//   ::error file=<path>,line=<line>,col=<column>,title=<rule>::<message> ...
// (warning for a warning unless strict), the file from the working folder
// when it lies below it, then the summary line.
void print_github_report(std::ostream& out, const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// The result as JSON: database, family, sound, counts, every file with its
// kind and whether it has that kind's shape, and each finding's file, line,
// column, path, severity, rule, message, expected, found and did_you_mean.
nlohmann::ordered_json json_report(const CHECK_RESULT& result, const REPORT_OPTIONS& options);

// The result as a SARIF 2.1.0 log, for code-scanning services: one run of
// tool pdev `tool_version` listing every rule of rules(), one result per
// finding (its text as in the github report, expected, found and the
// suggestion also as properties), each located by its file relative to the
// base id SRCROOT (the database root, a file:// URI; "./" for the database as
// a whole), its line and its column in code points, and its key path as a
// logical location. A warning is an error under options.strict.
nlohmann::ordered_json sarif_report(const CHECK_RESULT& result, const REPORT_OPTIONS& options,
                                    const std::string& tool_version);

}  // namespace pdev_check
