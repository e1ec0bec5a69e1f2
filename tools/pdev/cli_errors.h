// How the tool reports what went wrong: one line on stderr that starts with
// "pdev:", and with --json also a JSON object on stdout whose fields say the
// same (docs/schema/error.schema.json).
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "tools/pdev/tool_common.h"

// Reports a command-line error (an unknown command or option, with "did
// you mean"; a missing or contradictory option) and answers exit code 2.
// `args` are the words of the command line after the program's name.
int report_command_line_error(const CLI::App& app, const CLI::ParseError& error, bool json,
                              const std::vector<std::string>& args);

// After a line the parser took: an option that took the next option as its
// value ("--output --json"), or an option of one value given twice, is
// reported as a command-line error (exit code 2, answered); -1 when none.
int report_option_value_fault(const CLI::App& app, bool json, const std::vector<std::string>& args);

// Runs a command, reporting the exceptions it throws; answers its exit code.
int run_reporting_errors(const GLOBAL_OPTIONS& options, const std::function<int()>& command);
