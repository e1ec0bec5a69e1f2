// Feeds arbitrary bytes to the JSON tree loader: it must either build a tree
// whose every node can be walked, or throw std::invalid_argument. The
// loader's two builders are also held to each other: whenever the fast path
// takes an input, the On-Demand builder takes it too and builds the same
// tree; an input the On-Demand builder rejects, the fast path leaves alone.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/platform/utn/utn_json_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool accepted = false;
  try {
    auto tree = utn_dag_from_json(input);
    accepted = true;
    FUZZ_CHECK(tree->get_root());
    FUZZ_CHECK(!tree->get_root().is_leaf());
    // Every node is reached once, and the tree counts the same.
    FUZZ_CHECK(fuzz_walk(tree->get_root()) == tree->get_node_count());
  } catch (const std::invalid_argument&) {
  }

  std::string padded;
  padded.reserve(size + utn_detail::JSON_PADDING);
  padded.assign(input.data(), input.size());
  const std::string_view text(padded.data(), padded.size());
  std::string error;
  const auto slow = utn_detail::build_tree_on_demand(text, "<json text>", &error);
  FUZZ_CHECK((slow != nullptr) == accepted);
  if (const auto fast = utn_detail::build_tree_fast(text, "<json text>")) {
    FUZZ_CHECK(slow != nullptr);
    FUZZ_CHECK(fuzz_same_tree(fast->get_root(), slow->get_root()));
    FUZZ_CHECK(fast->get_node_count() == slow->get_node_count());
    FUZZ_CHECK(fast->get_memory_bytes() == slow->get_memory_bytes());
  }
  return 0;
}
