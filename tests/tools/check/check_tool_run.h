// Test support for pdev check: the tool run on a copy of the sample database.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/check/broken_copy.h"

namespace check_test {

struct RUN {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string quoted(const std::string& word) {
  std::string text = "'";
  for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

// Runs the tool with `args` (after `environment`, "NAME=value ..."),
// capturing both streams.
inline RUN run_tool(const std::vector<std::string>& args, const std::string& environment = "") {
  TEST_DATABASE output;
  std::string command = environment + (environment.empty() ? "" : " ") + quoted(PDEV_TOOL);
  for (const std::string& arg : args) command += " " + quoted(arg);
  const std::filesystem::path out = std::filesystem::path(output.root()) / "out";
  const std::filesystem::path err = std::filesystem::path(output.root()) / "err";
  command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

// `pdev <global> --db <copy> check <check_args>`.
inline RUN check(const BROKEN_COPY& copy, std::vector<std::string> check_args = {},
                 const std::vector<std::string>& global = {}, const std::string& environment = "") {
  std::vector<std::string> args = global;
  args.insert(args.end(), {"--db", copy.root(), "check"});
  args.insert(args.end(), check_args.begin(), check_args.end());
  return run_tool(args, environment);
}

}  // namespace check_test
