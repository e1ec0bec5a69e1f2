// Test support: a device database in a fresh temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "power/interfaces/utn_dag.h"

// Files written under a new folder that is removed with the object. The store
// caches trees by path, so every TEST_DATABASE reads its own files.
class TEST_DATABASE {
 public:
  TEST_DATABASE() {
    std::random_device device;
    m_root = std::filesystem::temp_directory_path() /
             ("pdev-test-" + std::to_string(device()) + "-" + std::to_string(device()));
    std::filesystem::create_directories(m_root);
  }
  ~TEST_DATABASE() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  TEST_DATABASE(const TEST_DATABASE&) = delete;
  TEST_DATABASE& operator=(const TEST_DATABASE&) = delete;

  // Writes `text` to `relative_path` under the root, creating folders.
  TEST_DATABASE& write(const std::string& relative_path, const std::string& text) {
    const std::filesystem::path path = m_root / relative_path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return *this;
  }

  // Makes this the open database.
  void open() const { utn_open_device_database(m_root.string()); }

  std::string root() const { return m_root.string(); }

 private:
  std::filesystem::path m_root;
};
