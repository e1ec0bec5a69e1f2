// Shared pieces of the pdev commands: the global options, the errors and
// exit codes, the open database and family, and output.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdev/pdev.h"
#include "power/interfaces/msg.h"
#include "power/interfaces/utn_dag.h"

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

// An internal error of the library, as the tool's handler raises it (a
// MSG_INTERNAL_ERROR_EXCEPTION, so that the question-level library sees it
// as its own), with the fields the check command reads.
struct INTERNAL_ERROR : MSG_INTERNAL_ERROR_EXCEPTION {
  INTERNAL_ERROR(const std::string& text_, const std::string& module_, const std::string& file_, int line_)
      : MSG_INTERNAL_ERROR_EXCEPTION(text_, module_, file_, line_), text(text_), file(file_), line(line_) {}
  std::string text;
  std::string file;  // the library source file that holds the check
  int line;
  std::string where() const { return file + ":" + std::to_string(line); }
};

// Exit codes of the tool.
constexpr int k_exit_ok = 0;
constexpr int k_exit_broken = 1;
constexpr int k_exit_usage = 2;

// The database the options name, opened on first use (and kept for the run).
const pdev::Database& tool_database(const GLOBAL_OPTIONS& options);
// The family the options name, opened on first use. InputError when the
// database lacks it.
const pdev::Family& tool_family(const GLOBAL_OPTIONS& options);

// Checks that the database has the family the options name, without opening
// it. InputError when it lacks it.
void require_family_name(const GLOBAL_OPTIONS& options);

// The key named `name`; a USAGE_ERROR naming `what` when no data set has it.
UTN_MICRO_TNODES_ENUM require_key(const std::string& name, const std::string& what);

// The path of a file of the family, relative parts joined under the root.
std::string database_path(const GLOBAL_OPTIONS& options, const std::string& relative);

// The model configurations of the family (names, sorted), or the one named
// by `wanted` after checking that it exists.
std::vector<std::string> model_configurations(const GLOBAL_OPTIONS& options, const std::string& wanted);

// Reads a whole text file; a USAGE_ERROR when it cannot be read.
std::string read_text_file(const std::string& path, const std::string& what);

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

// Names joined with `separator`.
std::string joined(const std::vector<std::string>& items, const std::string& separator = ", ");

// The shortest text of a float, as json_float writes it.
std::string float_text(float value);
