// Shared pieces of the pdev commands: the global options, the errors and
// exit codes, the open database and family, and output.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "power/interfaces/msg.h"

// Options every command takes, before or after the command's name.
struct GLOBAL_OPTIONS {
  std::string db;
  std::string family = "helix";
  bool debug = false;
  bool json = false;
};

// Bad input from the user that the question-level library does not see: a
// malformed option value, options that contradict each other. Exit code 2.
struct USAGE_ERROR : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Exit codes of the tool.
constexpr int k_exit_ok = 0;
constexpr int k_exit_broken = 1;
constexpr int k_exit_usage = 2;

// The help of every --config option.
constexpr const char* k_config_help = "Model configuration (default: the family's default one)";

// The database the options name, opened on first use (and kept for the run).
const pdev::Database& tool_database(const GLOBAL_OPTIONS& options);
// The family the options name, opened on first use. InputError when the
// database lacks it.
const pdev::Family& tool_family(const GLOBAL_OPTIONS& options);

// The database folder `db` and its family folder `family` must exist before
// the check reads them (anything else about them is the check's to report):
// InputError (exit code 2) otherwise, naming the families there are.
void require_database_folders(const std::string& db, const std::string& family);

// Writes `json` to stdout, indented. Text that is not UTF-8 (a path of
// another encoding) has each bad byte replaced by U+FFFD rather than breaking
// the output.
void print_json(const nlohmann::ordered_json& json);

// A float as JSON: the shortest decimal that reads back as the same float
// (0.9, not the 0.8999999761581421 of the double it widens to).
nlohmann::ordered_json json_float(float value);

// A category as {"name": ..., "user_name": ...}; a path as a list of them.
nlohmann::ordered_json json_category(const pdev::Category& category);
nlohmann::ordered_json json_path(const pdev::CategoryPath& path);

// The name of standard input in errors and output, where a file option is "-".
inline constexpr const char* k_stdin_name = "<stdin>";

// The whole of standard input, for a file option given as "-": at most the
// store's size limit for a data file (utn_get_max_file_bytes), else an
// InputError that says so; a read fault is an InputError with its cause.
// `what` names the file in errors ("the power file").
std::string read_standard_input(const std::string& what);

// The file an option names, "-" for standard input: a tree (--supply,
// tjmax --file), or a design's power figures (--power).
pdev::Tree tree_option(const std::string& path, const std::string& what);
pdev::PowerFigures power_figures_option(const std::string& path);

// The option of `app` or `command` named `name` ("--db"), or null.
const CLI::Option* option_named(const CLI::App& app, const CLI::App* command, const std::string& name);

// Names joined with `separator`.
std::string joined(const std::vector<std::string>& items, const std::string& separator = ", ");

// Checks of an option's text before the parser converts it, so that a value
// that is not one is refused in pdev's words: a number (`what` names it, as
// "a temperature in degrees C"), or a whole number.
CLI::Validator number_value(const std::string& what);
CLI::Validator whole_number_value(const std::string& what);
CLI::Validator count_value(const std::string& what);  // a whole number, 0 or more

// The shortest text of a float, as json_float writes it.
std::string float_text(float value);

// An attribute combination as {ATTR=VALUE, ...}, in the combination's order.
std::string combination_text(const pdev::Attributes& attributes);
// The shortest text that reads back as `value`, as JSON output writes it.
std::string double_text(double value);
