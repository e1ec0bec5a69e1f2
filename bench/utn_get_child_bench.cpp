// get_child by key, against what a caller would otherwise keep: on wide
// nodes (the wide tables, 1,000 to 100,000 children) a
// std::unordered_map<int32_t, int32_t> holding the same keys, and a flat
// open-addressing table of (key, index) pairs (FLAT_TABLE, the strongest
// simple baseline: one array, no node per entry); on small nodes
// (4, 8 and 16 children) a linear scan of a vector of their (key, index)
// pairs.
//
// Every run looks up every child once per pass, in one shuffled order that
// both sides share, so neither side gets a sequential pattern the other
// does not. Both sides do the same work per lookup: get_child answers a null
// handle for a missing key, so the baselines test for "not found" too (a
// baseline that dereferences its find unchecked lets the compiler drop the
// end test and does less than get_child). Each lookup's answer is summed and the sum checked: the index
// of each child found (its handle's offset in the node's block of children),
// and the baseline's value (the child's index), must add up to the sum of
// all child indices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/profiled_region.h"
#include "power/interfaces/utn_dag.h"

namespace {

struct WIDE {
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  UTN_DAG_NODE node;
  std::vector<UTN_MICRO_TNODES_ENUM> keys;  // shuffled
  int64_t index_sum = 0;                    // of 0 .. children - 1
};

// The index of `child` among the children starting at `first` (the handles
// point into one contiguous block), read without another call into the store.
// A missing child counts -1, as the baselines count a failed find.
inline int64_t index_of(UTN_DAG_NODE child, UTN_DAG_NODE first) {
  return child ? child.cell() - first.cell() : -1;
}

// The root of a wide table (load/wide_<size>.json) and its keys, shuffled.
const WIDE& wide(const std::string& size) {
  static std::map<std::string, std::unique_ptr<WIDE>> cache;
  auto found = cache.find(size);
  if (found != cache.end()) return *found->second;
  auto w = std::make_unique<WIDE>();
  const std::string text = bench::read_padded(bench::input_path("load/wide_" + size + ".json"));
  std::string error;
  w->tree = bench::build_tree(text, "wide_" + size, &error);
  if (!w->tree) throw std::runtime_error(error);
  w->node = w->tree->get_root();
  for (UTN_DAG_NODE child : w->node.get_children()) {
    w->keys.push_back(child.key());
  }
  const auto children = static_cast<int64_t>(w->keys.size());
  w->index_sum = children * (children - 1) / 2;
  std::mt19937 random(7);
  std::shuffle(w->keys.begin(), w->keys.end(), random);
  return *cache.emplace(size, std::move(w)).first->second;
}

void BM_WideGetChild(benchmark::State& state, std::string size) {
  const WIDE& w = wide(size);
  const UTN_DAG_NODE first = w.node.get_children()[0];
  int64_t sum = 0;
  bench::PROFILED_REGION profiled;
  for (auto _ : state) {
    sum = 0;
    for (UTN_MICRO_TNODES_ENUM key : w.keys) sum += index_of(w.node.get_child(key), first);
    benchmark::DoNotOptimize(sum);
  }
  bench::expect_eq(state, sum, w.index_sum, "sum of the child indices found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
  state.counters["children"] = static_cast<double>(w.keys.size());
}

void BM_WideUnorderedMapFind(benchmark::State& state, std::string size) {
  const WIDE& w = wide(size);
  std::unordered_map<int32_t, int32_t> map;
  int32_t index = 0;
  for (UTN_DAG_NODE child : w.node.get_children()) map.emplace(child.key(), index++);
  int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (UTN_MICRO_TNODES_ENUM key : w.keys) {
      const auto found = map.find(key);
      sum += found != map.end() ? found->second : -1;
    }
    benchmark::DoNotOptimize(sum);
  }
  bench::expect_eq(state, sum, w.index_sum, "sum of the child indices found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
  state.counters["children"] = static_cast<double>(w.keys.size());
}

// A power-of-two array of (key, index) pairs at most half full, probed
// linearly from a multiplicative hash of the key; key -1 marks an empty slot
// (the store's keys are never negative).
class FLAT_TABLE {
 public:
  explicit FLAT_TABLE(const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    std::size_t size = 16;
    while (size < 2 * pairs.size()) size *= 2;
    m_slots.assign(size, {-1, -1});
    m_shift = 64 - static_cast<unsigned>(__builtin_ctzll(size));
    for (const auto& pair : pairs) {
      std::size_t i = home(pair.first);
      while (m_slots[i].first != -1) i = (i + 1) & (m_slots.size() - 1);
      m_slots[i] = pair;
    }
  }
  // The index of `key`, or -1.
  int32_t find(int32_t key) const noexcept {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
      if (m_slots[i].first == key) return m_slots[i].second;
      if (m_slots[i].first == -1) return -1;
    }
  }

 private:
  std::size_t home(int32_t key) const noexcept {
    return static_cast<std::size_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  std::vector<std::pair<int32_t, int32_t>> m_slots;
  unsigned m_shift = 0;
};

void BM_WideFlatTableFind(benchmark::State& state, std::string size) {
  const WIDE& w = wide(size);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (UTN_DAG_NODE child : w.node.get_children())
    pairs.emplace_back(child.key(), static_cast<int32_t>(pairs.size()));
  const FLAT_TABLE table(pairs);
  int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (UTN_MICRO_TNODES_ENUM key : w.keys) sum += table.find(key);
    benchmark::DoNotOptimize(sum);
  }
  bench::expect_eq(state, sum, w.index_sum, "sum of the child indices found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * w.keys.size()));
  state.counters["children"] = static_cast<double>(w.keys.size());
}

// A node of `children` children (4, 8 or 16: the sizes a node is scanned
// at, not hashed), its (key, index) pairs, and a lookup sequence of 1,024 of
// its keys in random order.
struct SMALL {
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  UTN_DAG_NODE node;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<UTN_MICRO_TNODES_ENUM> keys;
  int64_t index_sum = 0;
};

const SMALL& small(int children) {
  static std::map<int, std::unique_ptr<SMALL>> cache;
  auto found = cache.find(children);
  if (found != cache.end()) return *found->second;
  auto s = std::make_unique<SMALL>();
  std::string json = "{\"GC_SMALL_" + std::to_string(children) + "\": {";
  for (int i = 0; i < children; ++i)
    json += (i ? ", \"" : "\"") + std::string("RAIL_") + std::to_string(children) + "_" + std::to_string(i) +
            "\": " + std::to_string(i);
  json += "}}";
  s->tree = utn_dag_from_json(json);
  s->node = s->tree->get_root().get_children()[0];
  int32_t index = 0;
  for (UTN_DAG_NODE child : s->node.get_children()) s->pairs.emplace_back(child.key(), index++);
  std::mt19937 random(11);
  for (int i = 0; i < 1024; ++i) {
    const auto k = static_cast<std::size_t>(random() % static_cast<unsigned>(children));
    s->keys.push_back(static_cast<UTN_MICRO_TNODES_ENUM>(s->pairs[k].first));
    s->index_sum += static_cast<int64_t>(k);
  }
  return *cache.emplace(children, std::move(s)).first->second;
}

void BM_SmallGetChild(benchmark::State& state) {
  const SMALL& s = small(static_cast<int>(state.range(0)));
  const UTN_DAG_NODE first = s.node.get_children()[0];
  int64_t sum = 0;
  bench::PROFILED_REGION profiled;
  for (auto _ : state) {
    sum = 0;
    for (UTN_MICRO_TNODES_ENUM key : s.keys) sum += index_of(s.node.get_child(key), first);
    benchmark::DoNotOptimize(sum);
  }
  bench::expect_eq(state, sum, s.index_sum, "sum of the child indices found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.keys.size()));
  state.counters["children"] = static_cast<double>(s.pairs.size());
}

// The baseline keeps the (key, index) pairs in a vector and finds with
// std::find_if, as a caller keeping a small map would; the count is the
// vector's, read at run time as get_child reads the node's.
void BM_SmallLinearScan(benchmark::State& state) {
  const SMALL& s = small(static_cast<int>(state.range(0)));
  const std::vector<std::pair<int32_t, int32_t>> pairs = s.pairs;
  int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (UTN_MICRO_TNODES_ENUM key : s.keys) {
      const auto found =
          std::find_if(pairs.begin(), pairs.end(),
                       [key](const std::pair<int32_t, int32_t>& pair) { return pair.first == key; });
      sum += found != pairs.end() ? found->second : -1;
    }
    benchmark::DoNotOptimize(sum);
  }
  bench::expect_eq(state, sum, s.index_sum, "sum of the child indices found");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.keys.size()));
  state.counters["children"] = static_cast<double>(pairs.size());
}

const bool registered = [] {
  for (const char* size : {"s", "m", "l"}) {
    benchmark::RegisterBenchmark((std::string("get_child/wide_") + size + "/pdev").c_str(), BM_WideGetChild,
                                 std::string(size));
    benchmark::RegisterBenchmark((std::string("get_child/wide_") + size + "/unordered_map").c_str(),
                                 BM_WideUnorderedMapFind, std::string(size));
    benchmark::RegisterBenchmark((std::string("get_child/wide_") + size + "/flat_table").c_str(),
                                 BM_WideFlatTableFind, std::string(size));
  }
  for (int children : {4, 8, 16}) {
    const std::string prefix = "get_child/small_" + std::to_string(children) + "/";
    benchmark::RegisterBenchmark((prefix + "pdev").c_str(), BM_SmallGetChild)->Arg(children);
    benchmark::RegisterBenchmark((prefix + "linear_scan").c_str(), BM_SmallLinearScan)->Arg(children);
  }
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
