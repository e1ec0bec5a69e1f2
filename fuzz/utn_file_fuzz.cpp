// The same bytes through the file path of the store and through the text
// loader: read_dag_from_pdb must answer a tree exactly when utn_dag_from_json
// does (the same tree), and otherwise null with one level-0 line that gives
// the same position and cause as the exception's text. A recipe input
// (fuzz_shapes.h) stands for a file of up to 16 MiB.
//
// The store keeps every tree it reads for the life of the process (by
// design), so each accepted input stays in memory. To keep a long run within
// bounds, once the store holds MAX_STORED_TREES trees of this target the
// rest of the run reads the files through utn_load_json_file, the reader
// that read_dag_from_pdb calls for a path it has not read yet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/platform/utn/utn_json_loader.h"

namespace {

constexpr std::size_t MAX_STORED_TREES = 100000;

struct STATE {
  FUZZ_DATABASE database;
  std::string captured;  // the last level-0 line of the store
  int captured_lines = 0;
  std::size_t stored_trees = 0;
  std::uint64_t serial = 0;
};

STATE& state() {
  static STATE* const instance = [] {
    auto* s = new STATE;
    s->database.write("fam/placeholder.json", "{}");
    s->database.open();
    msg_set_debug_sink([s](const std::string& module, int level, const std::string& text) {
      if (module == "UTN" && level == 0) {
        s->captured = text;
        ++s->captured_lines;
      }
    });
    return s;
  }();
  return *instance;
}

// "<line>:<column>: <cause>" of a loader error "<source>:<line>:<column>: <cause>".
std::string position_and_cause(const std::string& error, const std::string& source) {
  FUZZ_CHECK(error.compare(0, source.size() + 1, source + ":") == 0);
  return error.substr(source.size() + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  STATE& s = state();
  std::string storage;
  const std::string_view text = fuzz_text(data, size, storage);
  std::unique_ptr<UTN_MICRO_TNODES_DAG> text_tree;
  std::string text_error;
  try {
    text_tree = utn_dag_from_json(text);
  } catch (const std::invalid_argument& error) {
    text_error = error.what();
  }

  // A fresh name per input: the store answers a path it has read from its cache.
  char name[32];
  std::snprintf(name, sizeof name, "fz_%llu", static_cast<unsigned long long>(++s.serial));
  const std::string relative = std::string("fam/") + name + ".json";
  s.database.write(relative, text.data(), text.size());
  const std::string path = utn_get_device_database_root() + "/" + relative;

  if (s.stored_trees < MAX_STORED_TREES) {
    s.captured_lines = 0;
    UTN_MICRO_TNODES_DAG* file_tree = read_dag_from_pdb(name, "fam");
    if (text_tree) {
      FUZZ_CHECK(file_tree != nullptr);
      FUZZ_CHECK(s.captured_lines == 0);
      FUZZ_CHECK(file_tree->get_source() == path);
      FUZZ_CHECK(fuzz_same_tree(file_tree->get_root(), text_tree->get_root()));
      FUZZ_CHECK(file_tree->get_node_count() == text_tree->get_node_count());
      ++s.stored_trees;
    } else {
      FUZZ_CHECK(file_tree == nullptr);
      FUZZ_CHECK(s.captured_lines == 1);
      FUZZ_CHECK(position_and_cause(s.captured, path) == position_and_cause(text_error, "<json text>"));
      // A failure is not cached: the next read tries the file again.
      FUZZ_CHECK(read_dag_from_pdb(name, "fam") == nullptr);
      FUZZ_CHECK(s.captured_lines == 2);
    }
  } else {
    std::string error;
    const std::unique_ptr<UTN_MICRO_TNODES_DAG> file_tree = utn_load_json_file(path, &error);
    FUZZ_CHECK((file_tree != nullptr) == (text_tree != nullptr));
    if (text_tree) {
      FUZZ_CHECK(fuzz_same_tree(file_tree->get_root(), text_tree->get_root()));
    } else {
      FUZZ_CHECK(position_and_cause(error, path) == position_and_cause(text_error, "<json text>"));
    }
  }
  std::remove(path.c_str());
  return 0;
}
