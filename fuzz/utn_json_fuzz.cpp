// Feeds arbitrary bytes to the JSON tree loader: it must either build a tree
// whose every node can be walked, or throw std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"

namespace {

std::size_t walk(UTN_DAG_NODE node) {
  std::size_t nodes = 0;
  std::vector<UTN_DAG_NODE> stack{node};
  while (!stack.empty()) {
    UTN_DAG_NODE current = stack.back();
    stack.pop_back();
    ++nodes;
    if (current.is_leaf()) {
      UTN_VARIANT value = current.get_stored_value();
      if (value.holds_string()) static_cast<void>(value.get_string()[0]);
      continue;
    }
    for (UTN_DAG_NODE child : current.get_children()) {
      if (current.get_child(child.key()) != child) __builtin_trap();
      stack.push_back(child);
    }
  }
  return nodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    auto tree = utn_dag_from_json(std::string_view(reinterpret_cast<const char*>(data), size));
    walk(tree->get_root());
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
