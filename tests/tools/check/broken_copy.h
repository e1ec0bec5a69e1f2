// Test support for pdev check: edits of a copy of the sample database, as the
// broken-case table (broken_cases.json) writes them.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "tests/tools/cli_fixture.h"

namespace check_test {

// Applies one edit under `root`: {"file", "replace", "with"} (the text must
// occur exactly once), {"file", "write"}, {"file", "delete": true},
// {"file", "copy": <file to copy>} or {"file", "folder": true} (the file
// becomes an empty folder).
inline void apply_edit(const std::string& root, const nlohmann::json& edit) {
  const std::filesystem::path path = std::filesystem::path(root) / edit.at("file").get<std::string>();
  if (edit.contains("delete")) {
    std::filesystem::remove(path);
  } else if (edit.contains("folder")) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
  } else if (edit.contains("copy")) {
    std::filesystem::copy_file(std::filesystem::path(root) / edit.at("copy").get<std::string>(), path);
  } else if (edit.contains("write")) {
    std::ofstream(path, std::ios::binary) << edit.at("write").get<std::string>();
  } else {
    std::string text = cli::read_file(path);
    const std::string from = edit.at("replace"), to = edit.at("with");
    const std::size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
      throw std::invalid_argument("the text to replace does not occur exactly once in " + path.string());
    text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary) << text;
  }
}

// A broken copy of the sample database: `pdev <global> --db <copy> check <args>`.
inline cli::RUN check(const cli::BROKEN_COPY& copy, const std::vector<std::string>& check_args = {},
                      const std::vector<std::string>& global = {}) {
  std::vector<std::string> args = global;
  args.push_back("check");
  args.insert(args.end(), check_args.begin(), check_args.end());
  return copy.pdev(args);
}

}  // namespace check_test
