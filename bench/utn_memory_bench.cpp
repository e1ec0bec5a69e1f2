// Memory and speed of the tree-node store on generated category-like data.
//
// Counters:
//   nodes                 nodes in the tree
//   bytes_per_node        the tree's node array per node, texts included
//   struct_bytes_per_node the same without the cells that hold text bytes
//                         (node cells plus hash tables; target: at most 24)
//   json_bytes_per_node   input size per node, for scale
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"

namespace {

// A die model's category data: a category hierarchy `depth` levels deep with
// `fanout` children per category, each leaf category holding a few topcells
// with molecules, modes, a float and a user-name text.
std::string category_data(int fanout, int depth) {
  std::vector<std::vector<std::string>> levels{{"ROOT_CATEGORY"}};
  for (int level = 1; level <= depth; ++level) {
    std::vector<std::string> names;
    for (const std::string& parent : levels.back()) {
      for (int i = 0; i < fanout; ++i) {
        names.push_back((level == 1 ? std::string("CAT") : parent) + "_" + std::to_string(i));
      }
    }
    levels.push_back(std::move(names));
  }

  std::string json = "{\n  \"CATEGORY_DEFAULTS\": {";
  for (std::size_t i = 0; i < levels[1].size(); ++i) json += (i ? ", \"" : "\"") + levels[1][i] + "\": \"\"";
  json += "},\n  \"CATEGORY_HIERARCHY\": {\n";
  bool first = true;
  for (int level = 0; level < depth; ++level) {
    for (std::size_t p = 0; p < levels[static_cast<std::size_t>(level)].size(); ++p) {
      json += first ? "    \"" : ",\n    \"";
      first = false;
      json += levels[static_cast<std::size_t>(level)][p] + "\": {";
      for (int i = 0; i < fanout; ++i) {
        json += (i ? ", \"" : "\"") +
                levels[static_cast<std::size_t>(level) + 1]
                      [p * static_cast<std::size_t>(fanout) + static_cast<std::size_t>(i)] +
                "\": \"\"";
      }
      json += "}";
    }
  }
  int serial = 0;
  for (const std::string& leaf : levels.back()) {
    json += ",\n    \"" + leaf + "\": {\"LEAF_CATEGORY\": {";
    for (int top = 0; top < 3; ++top) {
      json += (top ? ", \"TOP_" : "\"TOP_") + std::to_string(top) +
              "\": {\"RAM\": {\"RAM_MODE\": {\"SINGLE_PORT\": \"\", \"DUAL_PORT\": \"\"}}, \"LUT\": \"\", "
              "\"FF\": "
              "\"\", \"DSP\": {\"DSP_MODE\": {\"MULT\": \"\"}}, \"POWER_SCALE\": " +
              std::to_string(0.125 * (serial++ % 17)) + "}";
    }
    json += "}, \"USER_NAME\": \"Category " + leaf + "\"}";
  }
  json +=
      "\n  },\n  \"CATEGORY_MODEL_TYPE\": {\"STATIC_MODEL\": \"static_a\", \"DYNAMIC_MODEL\": "
      "\"dynamic_a\"}\n}\n";
  return json;
}

// Bytes of the array that hold texts: each non-empty text takes its length
// plus the terminator, rounded up to whole 16-byte cells.
std::size_t text_cell_bytes(UTN_DAG_NODE node) {
  std::size_t bytes = 0;
  if (node.get_stored_value().holds_string()) {
    const std::size_t length = std::strlen(node.get_stored_value().get_string());
    if (length != 0) bytes += (length + 1 + 15) / 16 * 16;
  }
  for (UTN_DAG_NODE child : node.get_children()) bytes += text_cell_bytes(child);
  return bytes;
}

void BM_UtnLoadCategoryData(benchmark::State& state) {
  const std::string json = category_data(static_cast<int>(state.range(0)), 4);
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  for (auto _ : state) {
    tree = utn_dag_from_json(json);
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(json.size()));
  const auto nodes = static_cast<double>(tree->get_node_count());
  const auto bytes = static_cast<double>(tree->get_memory_bytes());
  const auto text = static_cast<double>(text_cell_bytes(tree->get_root()));
  state.counters["nodes"] = nodes;
  state.counters["bytes_per_node"] = bytes / nodes;
  state.counters["struct_bytes_per_node"] = (bytes - text) / nodes;
  state.counters["json_bytes_per_node"] = static_cast<double>(json.size()) / nodes;
}
BENCHMARK(BM_UtnLoadCategoryData)->Arg(4)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond);

// Lookups of every child of the widest node (the hierarchy), by key.
void BM_UtnGetChildOfWideNode(benchmark::State& state) {
  const auto tree = utn_dag_from_json(category_data(static_cast<int>(state.range(0)), 4));
  const UTN_DAG_NODE hierarchy = tree->get_root().get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
  std::vector<UTN_MICRO_TNODES_ENUM> keys;
  for (UTN_DAG_NODE child : hierarchy.get_children()) keys.push_back(child.key());
  for (auto _ : state) {
    for (UTN_MICRO_TNODES_ENUM key : keys) benchmark::DoNotOptimize(hierarchy.get_child(key));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(keys.size()));
  state.counters["children"] = static_cast<double>(keys.size());
}
BENCHMARK(BM_UtnGetChildOfWideNode)->Arg(4)->Arg(8);

}  // namespace
