// Feeds arbitrary bytes to the JSON tree loader: it must either build a tree
// whose every node can be walked, or refuse the text with a position inside
// it. The loader's forms are held to each other: with origins it builds the
// same tree, with every origin inside the text (a name before its value);
// the table reader, which interns nothing, accepts exactly the same texts
// and refuses the others with the same error. A recipe input (fuzz_shapes.h)
// stands for a text of up to 16 MiB: deep, wide, long names and values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_shapes.h"
#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_json_builder.h"

namespace {

// Every node's origin lies in the text; a member's name comes before its
// value; children come after their parent's value.
void check_origins(UTN_DAG_NODE node, const UTN_ORIGINS& origins, std::size_t size) {
  const std::size_t name = origins.name_offset(node);
  const std::size_t value = origins.value_offset(node);
  FUZZ_CHECK(name < size && value < size && name <= value);
  for (const UTN_DAG_NODE child : node.get_children()) {
    FUZZ_CHECK(origins.name_offset(child) > value);
    check_origins(child, origins, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string storage;
  const std::string_view input = fuzz_text(data, size, storage);
  UTN_LOAD_ERROR error;
  const auto tree = utn_dag_from_json(input, error);
  if (tree) {
    FUZZ_CHECK(tree->get_root());
    FUZZ_CHECK(!tree->get_root().is_leaf());
    // Every node is reached once, and the tree counts the same.
    FUZZ_CHECK(fuzz_walk(tree->get_root()) == tree->get_node_count());
  } else {
    FUZZ_CHECK(error.line >= 1 && error.column >= 1 && !error.cause.empty());
  }

  UTN_ORIGINS origins;
  UTN_LOAD_ERROR origins_error;
  const auto recorded = utn_dag_from_json_with_origins(input, origins, origins_error);
  FUZZ_CHECK((recorded != nullptr) == (tree != nullptr));
  if (recorded) {
    FUZZ_CHECK(fuzz_same_tree(recorded->get_root(), tree->get_root()));
    FUZZ_CHECK(recorded->get_memory_bytes() == tree->get_memory_bytes());
    check_origins(recorded->get_root(), origins, input.size());
  } else {
    FUZZ_CHECK(origins_error.text() == error.text());
  }

  std::string padded;
  padded.reserve(input.size() + utn_detail::JSON_PADDING);
  padded.assign(input.data(), input.size());
  std::vector<UTN_TABLE_MEMBER> members;
  UTN_LOAD_ERROR table_error;
  const bool table = utn_detail::read_table(padded, "<json text>", &members, &table_error);
  FUZZ_CHECK(table == (tree != nullptr));
  if (table) {
    FUZZ_CHECK(members.size() == tree->get_root().get_children().size());
  } else {
    FUZZ_CHECK(table_error.text() == error.text());
  }
  return 0;
}
