// Parsing die models: get_full_category_info on a die model not parsed yet,
// its category data file already loaded (the tree is fetched once, before
// the timed runs; each run starts from a manager whose category state is
// empty again).
//
// Die models (bench/gen_inputs.py): 1,000, 10,000 and 100,000 molecule
// definitions, plain (ZPLAIN_*) and attribute dependent (ZATTR_*: every
// molecule has an attribute tree of four combinations, split over two
// categories). A definition is one molecule entry under a topcell of a
// LEAF_CATEGORY.
//
// Baseline, on the same trees: a walk that records every definition's
// category path in nested unordered_maps keyed by topcell and molecule
// (the path found through a parent map), without any of the checks and
// bookkeeping of the real parse. It shows what the parse costs beyond
// reading the tree.
//
// Sequence: the 50 die models ZSEQ_01 .. ZSEQ_50 (10,000 definitions each,
// one shared category hierarchy, molecules of their own) parsed one after
// another by one manager: 1, 10 and 50 of them. Counters give the first and
// the last parse of the sequence, since the coverage check walks every root
// parsed so far.
//
// Checks: the cache holds every definition of the die model (per topcell
// and molecule; four combinations per attribute-dependent molecule), and
// get_molecule_category answers the generator's sample lookups with its
// paths.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "power/pdev/pdev_manager.h"

namespace {

class BENCH_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::PDEV_MANAGER;

  // Back to the category state of a new manager (containers replaced, not
  // cleared, so that no capacity carries over). Then the heap is handed
  // back to a settled state (malloc_trim): without it the next parse, timed,
  // pays for glibc consolidating the hundreds of thousands of small blocks
  // just freed (malloc_consolidate, seen in perf as a fifth of the 100K
  // parse), a cost a process's first parse does not have and that would
  // make the large die models look worse than linear.
  void forget_categories() {
    m_category_cache = {};
    m_default_categories = {};
    m_root_categories = {};
    m_category_hierarchy = {};
    m_category_parent_map = {};
    malloc_trim(0);
  }

  // The root of the die model's category data, loaded now.
  UTN_DAG_NODE load(const bench::DIE& die) {
    return m_tnode_loader->fetch_micro_tnodes_dag(die.name, die.model_id, "category").get_root();
  }

  // Topcell-molecule pairs and definitions (paths) cached for the die model.
  std::pair<std::size_t, std::size_t> cached(const bench::DIE& die) const {
    std::size_t pairs = 0;
    std::size_t paths = 0;
    const auto by_die = m_category_cache.find(bench::key(die.name));
    if (by_die == m_category_cache.end()) return {0, 0};
    const auto by_model = by_die->second.find(die.model_id);
    if (by_model == by_die->second.end()) return {0, 0};
    for (const auto& [topcell, molecules] : by_model->second) {
      pairs += molecules.size();
      for (const auto& [molecule, info] : molecules) paths += info.category_paths.size();
    }
    return {pairs, paths};
  }
};

BENCH_MANAGER& manager() {
  static const std::unique_ptr<BENCH_MANAGER> m = [] {
    bench::open_database();
    return std::make_unique<BENCH_MANAGER>("fam");
  }();
  return *m;
}

// Parses `die` (its samples' first topcell and molecule are asked for).
void parse(const bench::DIE& die) {
  const bench::SAMPLE& sample = die.samples.front();
  manager().get_full_category_info(bench::key(sample.topcell), bench::key(sample.molecule),
                                   bench::key(die.name), "cfg");
}

// The cache and the sample lookups of a parsed die model.
bool check_parsed(benchmark::State& state, const bench::DIE& die) {
  const auto [pairs, paths] = manager().cached(die);
  // Each attribute-dependent molecule has two entries per topcell (its
  // combinations split in two) and four combinations in all.
  const std::size_t attr_entries = 2 * die.attr_molecules * die.topcells;
  const std::size_t plain_entries = die.definitions - attr_entries;
  if (!bench::expect_eq(state, pairs, plain_entries + attr_entries / 2, "topcell-molecule pairs cached"))
    return false;
  if (!bench::expect_eq(state, paths, plain_entries + 2 * attr_entries, "category paths cached"))
    return false;
  for (const bench::SAMPLE& sample : die.samples) {
    const PDEV_PE_CATEGORY category =
        manager().get_molecule_category(sample.pe(), bench::key(die.name), "cfg");
    if (!bench::expect_eq(state, bench::joined(bench::path_names(category.category_path)),
                          bench::joined(sample.path), "category path of " + sample.molecule)) {
      return false;
    }
  }
  return true;
}

void BM_ParseDieModel(benchmark::State& state, std::string die_name) {
  const bench::DIE die = bench::die(die_name);
  if (!manager().load(die)) return bench::fail(state, "no category data for " + die_name);
  for (auto _ : state) {
    manager().forget_categories();
    const double start = bench::now_seconds();
    parse(die);
    state.SetIterationTime(bench::now_seconds() - start);
  }
  if (!check_parsed(state, die)) return;
  state.counters["definitions"] = static_cast<double>(die.definitions);
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(die.definitions), benchmark::Counter::kIsIterationInvariantRate);
  manager().forget_categories();
}

// The baseline: every definition's path into nested maps, nothing checked.
using PATHS = std::unordered_map<int32_t, std::unordered_map<int32_t, std::vector<std::vector<int32_t>>>>;

std::size_t walk_definitions(UTN_DAG_NODE root, PATHS& paths) {
  const UTN_DAG_NODE hierarchy = root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
  std::unordered_map<int32_t, int32_t> parent;
  for (UTN_DAG_NODE category : hierarchy.get_children()) {
    for (UTN_DAG_NODE child : category.get_children()) {
      if (child.key() != UTN_MICRO_TNODES_LEAF_CATEGORY && child.is_leaf())
        parent[child.key()] = category.key();
    }
  }
  std::size_t definitions = 0;
  std::vector<int32_t> path;
  for (UTN_DAG_NODE category : hierarchy.get_children()) {
    const UTN_DAG_NODE leaf = category.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    if (!leaf) continue;
    path.clear();
    for (int32_t c = category.key();;) {
      path.push_back(c);
      const auto up = parent.find(c);
      if (up == parent.end()) break;
      c = up->second;
    }
    std::reverse(path.begin(), path.end());
    for (UTN_DAG_NODE topcell : leaf.get_children()) {
      auto& molecules = paths[topcell.key()];
      for (UTN_DAG_NODE molecule : topcell.get_children()) {
        std::vector<int32_t> full = path;
        full.push_back(molecule.key());
        molecules[molecule.key()].push_back(std::move(full));
        ++definitions;
      }
    }
  }
  return definitions;
}

void BM_BaselineWalk(benchmark::State& state, std::string die_name) {
  const bench::DIE die = bench::die(die_name);
  const UTN_DAG_NODE root = manager().load(die);
  if (!root) return bench::fail(state, "no category data for " + die_name);
  std::size_t definitions = 0;
  std::unique_ptr<PATHS> paths;
  for (auto _ : state) {
    paths = std::make_unique<PATHS>();
    const double start = bench::now_seconds();
    definitions = walk_definitions(root, *paths);
    state.SetIterationTime(bench::now_seconds() - start);
  }
  bench::expect_eq(state, definitions, die.definitions, "definitions walked");
  state.counters["definitions"] = static_cast<double>(die.definitions);
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(die.definitions), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseSequence(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::vector<bench::DIE> dies;
  for (int k = 1; k <= count; ++k) {
    dies.push_back(bench::die("ZSEQ_" + std::string(k < 10 ? "0" : "") + std::to_string(k)));
    if (!manager().load(dies.back())) return bench::fail(state, "no category data for " + dies.back().name);
  }
  double first = 0;
  double last = 0;
  std::size_t definitions = 0;
  for (const bench::DIE& die : dies) definitions += die.definitions;
  for (auto _ : state) {
    manager().forget_categories();
    double total = 0;
    for (std::size_t k = 0; k < dies.size(); ++k) {
      const double start = bench::now_seconds();
      parse(dies[k]);
      const double took = bench::now_seconds() - start;
      total += took;
      if (k == 0) first += took;
      if (k + 1 == dies.size()) last += took;
    }
    state.SetIterationTime(total);
  }
  for (const bench::DIE& die : dies) {
    if (!check_parsed(state, die)) return;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["die_models"] = count;
  state.counters["first_parse_ms"] = first / runs * 1e3;
  state.counters["last_parse_ms"] = last / runs * 1e3;
  state.counters["last_over_first"] = last / first;
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(definitions), benchmark::Counter::kIsIterationInvariantRate);
  manager().forget_categories();
}

const bool registered = [] {
  for (const char* kind : {"PLAIN", "ATTR"}) {
    for (const char* size : {"1K", "10K", "100K"}) {
      const std::string die = std::string("Z") + kind + "_" + size;
      const std::string prefix =
          std::string("parse/") + (kind[0] == 'P' ? "plain" : "attr") + "_" + size + "/";
      benchmark::RegisterBenchmark((prefix + "pdev").c_str(), BM_ParseDieModel, die)->UseManualTime();
      benchmark::RegisterBenchmark((prefix + "baseline_walk").c_str(), BM_BaselineWalk, die)->UseManualTime();
    }
  }
  benchmark::RegisterBenchmark("parse_sequence/pdev", BM_ParseSequence)
      ->Arg(1)
      ->Arg(10)
      ->Arg(50)
      ->Repetitions(3)  // 50 die models take seconds per run
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
