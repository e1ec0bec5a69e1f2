// Shared pieces of the pdev commands: options, errors, key lookup, output.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"

// Options every command takes.
struct GLOBAL_OPTIONS {
  std::string db;
  std::string family = "helix";
  bool debug = false;
  bool json = false;
};

// Bad input from the user: a missing file, a name that is no key, a family
// the database lacks. Exit code 2.
struct USAGE_ERROR : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An internal error of the library, raised by the tool's handler so that the
// tool can say what broke and go on or exit. Exit code 1.
struct INTERNAL_ERROR : std::runtime_error {
  INTERNAL_ERROR(const std::string& text_, const std::string& file_, int line_)
      : std::runtime_error(text_), text(text_), file(file_), line(line_) {}
  std::string text;
  std::string file;  // the library source file that holds the check
  int line;
  std::string where() const { return file + ":" + std::to_string(line); }
};

// Exit codes of the tool.
constexpr int k_exit_ok = 0;
constexpr int k_exit_broken = 1;
constexpr int k_exit_usage = 2;

// The key named `name`; a USAGE_ERROR naming `what` when no data set has it.
UTN_MICRO_TNODES_ENUM require_key(const std::string& name, const std::string& what);

// The path of a file of the family, relative parts joined under the root.
std::string database_path(const GLOBAL_OPTIONS& options, const std::string& relative);

// The model configurations of the family (names, sorted), or the one named
// by `wanted` after checking that it exists.
std::vector<std::string> model_configurations(const GLOBAL_OPTIONS& options, const std::string& wanted);

// The configuration to use when a command names at most one: `wanted`, or the
// family's only one. A USAGE_ERROR when that is ambiguous or missing.
std::string single_model_configuration(const GLOBAL_OPTIONS& options, const std::string& wanted);

// Reads a whole text file; a USAGE_ERROR when it cannot be read.
std::string read_text_file(const std::string& path, const std::string& what);

// Writes `json` to stdout, indented.
void print_json(const nlohmann::ordered_json& json);
