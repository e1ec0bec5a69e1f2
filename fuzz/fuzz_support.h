// Shared pieces of the fuzz targets: a device database in a temporary folder,
// silenced messages, a check that stops the run with a message, and a walk
// over every node of a tree.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/msg.h"
#include "power/interfaces/utn_dag.h"

// Stops the run (a libFuzzer crash, with the input saved) when `condition`
// is false.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fflush(stderr);                                                               \
      __builtin_trap();                                                                  \
    }                                                                                    \
  } while (false)

// A folder under the temporary directory, removed when the process exits
// normally (libFuzzer ends a timed run with exit()).
class FUZZ_DATABASE {
 public:
  FUZZ_DATABASE() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pdev-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    m_root = pattern;
  }
  ~FUZZ_DATABASE() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  FUZZ_DATABASE(const FUZZ_DATABASE&) = delete;
  FUZZ_DATABASE& operator=(const FUZZ_DATABASE&) = delete;

  // Writes `size` bytes to `relative_path` under the root, creating folders.
  void write(const std::string& relative_path, const void* data, std::size_t size) const {
    const std::filesystem::path path = m_root / relative_path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  void write(const std::string& relative_path, const std::string& text) const {
    write(relative_path, text.data(), text.size());
  }
  // The empty SOM and MOS data sets of family "fam", which every manager reads.
  void write_empty_som_and_mos() const {
    write("fam/ddb_fam_som_pwr.json", R"({"SOM": {}})");
    write("fam/ddb_fam_mos_pwr.json", R"({"MOS": {}})");
  }

  void open() const { utn_open_device_database(m_root.string()); }
  std::string root() const { return m_root.string(); }

 private:
  std::filesystem::path m_root;
};

// The bytes of a file of the source tree (the seed databases).
inline std::string fuzz_source_file(const std::string& relative_path) {
  std::ifstream in(std::string(PDEV_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  FUZZ_CHECK(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tree of `input`, or null when the loader refuses it.
inline std::unique_ptr<UTN_MICRO_TNODES_DAG> fuzz_tree(std::string_view input) {
  try {
    return utn_dag_from_json(input);
  } catch (const std::invalid_argument&) {
    return nullptr;
  }
}
inline std::unique_ptr<UTN_MICRO_TNODES_DAG> fuzz_tree(const uint8_t* data, std::size_t size) {
  return fuzz_tree(std::string_view(reinterpret_cast<const char*>(data), size));
}

// No debug line is formatted or printed: the targets run millions of inputs.
inline void fuzz_silence_messages() { msg_set_debug_level(-1); }

// Visits every node of the tree under `root` (each child also found by its
// key, each text read to its end) and answers how many there are.
inline std::size_t fuzz_walk(UTN_DAG_NODE root) {
  std::size_t nodes = 0;
  std::vector<UTN_DAG_NODE> stack{root};
  while (!stack.empty()) {
    const UTN_DAG_NODE current = stack.back();
    stack.pop_back();
    ++nodes;
    if (current.is_leaf()) {
      const UTN_VARIANT value = current.get_stored_value();
      FUZZ_CHECK(value.holds_float() || value.holds_string());
      if (value.holds_string()) {
        volatile std::size_t length = std::char_traits<char>::length(value.get_string());
        static_cast<void>(length);
      }
      continue;
    }
    for (const UTN_DAG_NODE child : current.get_children()) {
      FUZZ_CHECK(current.get_child(child.key()) == child);
      stack.push_back(child);
    }
  }
  return nodes;
}

// Whether two trees have the same shape, keys and values.
inline bool fuzz_same_tree(UTN_DAG_NODE a, UTN_DAG_NODE b) {
  std::vector<std::pair<UTN_DAG_NODE, UTN_DAG_NODE>> stack{{a, b}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (x.key() != y.key() || x.is_leaf() != y.is_leaf()) return false;
    if (x.is_leaf()) {
      const UTN_VARIANT u = x.get_stored_value();
      const UTN_VARIANT v = y.get_stored_value();
      if (u.holds_float() != v.holds_float()) return false;
      if (u.holds_float()) {
        const float fu = u.get_float(), fv = v.get_float();
        if (std::memcmp(&fu, &fv, sizeof fu) != 0) return false;
      } else if (std::string(u.get_string()) != v.get_string()) {
        return false;
      }
      continue;
    }
    const UTN_CHILD_RANGE xs = x.get_children();
    const UTN_CHILD_RANGE ys = y.get_children();
    if (xs.size() != ys.size()) return false;
    for (std::size_t i = 0; i < xs.size(); ++i) stack.emplace_back(xs[i], ys[i]);
  }
  return true;
}
