// Test support for the question-level library: the sample database, and
// copies of it to break.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "pdev/pdev.h"
#include "tests/support/test_database.h"

inline const std::string k_sample_db = std::string(PDEV_SOURCE_DIR) + "/data/devdb";

inline std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `text` with the first `from` replaced by `to`; throws when `from` is not in it.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("no " + from + " to replace");
  return text.replace(at, from.size(), to);
}

// A copy of the sample database in a fresh folder, to edit before opening.
class SAMPLE_COPY {
 public:
  SAMPLE_COPY() {
    std::filesystem::copy(k_sample_db, m_database.root(), std::filesystem::copy_options::recursive);
  }
  SAMPLE_COPY& write(const std::string& relative_path, const std::string& text) {
    m_database.write(relative_path, text);
    return *this;
  }
  std::string root() const { return m_database.root(); }
  std::string file(const std::string& relative_path) const {
    return std::filesystem::canonical(m_database.root()).string() + "/" + relative_path;
  }

 private:
  TEST_DATABASE m_database;
};

// The names of a path, joined with " > ".
inline std::string names_of(const pdev::CategoryPath& path) {
  std::string text;
  for (const pdev::Category& category : path.path) text += (text.empty() ? "" : " > ") + category.name;
  return text;
}
