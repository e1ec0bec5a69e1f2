// The bytes as the two tables a database open reads: keys.json (pins) when
// the first byte is even, hier_categories.json otherwise (the rest of the
// input is the file). The open either succeeds, and then every pin and
// category of the file answers as the file says, or throws
// UTN_LOAD_EXCEPTION naming the file, with a position inside it for a fault
// of its text, and leaves the open database as it was: its root, its
// categories and the keys of the names the file would have pinned. Nothing
// else may happen. The file may be a recipe (fuzz_shapes.h): a table of
// 10^5 names, a name of a megabyte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"

namespace {

struct STATE {
  FUZZ_DATABASE kept;  // the database open between inputs
  std::string kept_root;
  PE_HIER_CATEGORY_ENUM kept_category = PE_HIER_CATEGORY_INVALID;
  std::uint64_t serial = 0;
};

STATE& state() {
  static STATE* const instance = [] {
    fuzz_silence_messages();
    auto* s = new STATE;
    s->kept.write("hier_categories.json", R"({"TF_KEPT": "Kept"})");
    s->kept.open();
    s->kept_root = utn_get_device_database_root();
    s->kept_category = pe_get_pe_hier_category_enum_by_string("TF_KEPT");
    return s;
  }();
  return *instance;
}

// Lines of `text`, for checking that a position lies inside it.
int line_count(std::string_view text) {
  int lines = 1;
  for (const char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  STATE& s = state();
  const bool keys = data[0] % 2 == 0;
  std::string storage;
  const std::string_view text = fuzz_text(data + 1, size - 1, storage);
  const char* const table = keys ? "keys.json" : "hier_categories.json";

  FUZZ_DATABASE database;
  database.write(table, text.data(), text.size());
  const std::string path = database.root() + "/" + table;
  // What the file holds, read as the store reads tables (nothing interned).
  std::vector<UTN_TABLE_MEMBER> members;
  UTN_LOAD_ERROR read_error;
  const bool readable = utn_read_json_table_file(path, members, read_error);
  std::vector<UTN_MICRO_TNODES_ENUM> keys_before;
  for (const UTN_TABLE_MEMBER& member : members) {
    keys_before.push_back(utn_get_utn_micro_tnodes_enum_by_string(member.name));
  }

  bool opened = false;
  try {
    database.open();
    opened = true;
  } catch (const UTN_LOAD_EXCEPTION& exception) {
    const UTN_LOAD_ERROR& error = exception.error();
    FUZZ_CHECK(error.path == path);
    FUZZ_CHECK(!error.cause.empty());
    if (error.fault == UTN_LOAD_FAULT::TEXT) {
      FUZZ_CHECK(error.line >= 1 && error.line <= line_count(text) && error.column >= 1);
    }
    FUZZ_CHECK(exception.what() == error.text());
  }
  // A file the table reader refuses never opens (the open reads it by the
  // same rules).
  FUZZ_CHECK(readable || !opened);

  if (opened) {
    for (const UTN_TABLE_MEMBER& member : members) {
      if (keys) {
        FUZZ_CHECK(utn_get_utn_micro_tnodes_enum_by_string(member.name) == std::stoi(member.text));
      } else {
        const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(member.name.c_str());
        FUZZ_CHECK(category != PE_HIER_CATEGORY_INVALID);
        // A name given twice is refused, so each has the one user name.
        FUZZ_CHECK(member.text == pe_get_user_string(category));
      }
    }
    // Back to the kept database (a later input's failure is checked against it).
    s.kept.open();
  } else {
    FUZZ_CHECK(utn_get_device_database_root() == s.kept_root);
    FUZZ_CHECK(pe_get_pe_hier_category_enum_by_string("TF_KEPT") == s.kept_category);
    for (std::size_t i = 0; i < members.size(); ++i) {
      FUZZ_CHECK(utn_get_utn_micro_tnodes_enum_by_string(members[i].name) == keys_before[i]);
    }
  }
  ++s.serial;
  return 0;
}
