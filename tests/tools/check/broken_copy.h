// Test support for pdev check: a copy of the sample database to break, with
// edits as the broken-case table (broken_cases.json) writes them.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "tests/support/test_database.h"

namespace check_test {

const std::string k_sample = std::string(PDEV_SOURCE_DIR) + "/data/devdb";

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A copy of the sample database, removed with the object. Edits:
// {"file", "replace", "with"} (the text must occur exactly once),
// {"file", "write"}, {"file", "delete": true}, {"file", "copy": <from>}.
class BROKEN_COPY {
 public:
  BROKEN_COPY() {
    m_root = std::filesystem::path(m_folder.root()) / "devdb";
    std::filesystem::copy(k_sample, m_root, std::filesystem::copy_options::recursive);
  }
  void apply(const nlohmann::json& edit) const {
    const std::filesystem::path path = m_root / edit.at("file").get<std::string>();
    if (edit.contains("delete")) {
      std::filesystem::remove(path);
    } else if (edit.contains("copy")) {
      std::filesystem::copy_file(m_root / edit.at("copy").get<std::string>(), path);
    } else if (edit.contains("write")) {
      std::ofstream(path, std::ios::binary) << edit.at("write").get<std::string>();
    } else {
      std::string text = read_file(path);
      const std::string from = edit.at("replace"), to = edit.at("with");
      const std::size_t at = text.find(from);
      if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
        throw std::invalid_argument("the text to replace does not occur exactly once in " + path.string());
      text.replace(at, from.size(), to);
      std::ofstream(path, std::ios::binary) << text;
    }
  }
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(m_root / relative, std::ios::binary) << text;
  }
  std::string root() const { return m_root.string(); }

 private:
  TEST_DATABASE m_folder;
  std::filesystem::path m_root;
};

}  // namespace check_test
