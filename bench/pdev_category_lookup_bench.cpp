// Cached category lookups: get_molecule_category once the die model is
// parsed, against what a caller's own cache would cost.
//
// Die models (bench/gen_inputs.py): ZPLAIN_10K and ZATTR_10K, 10,000
// definitions each. Each run cycles through the generator's sample lookups
// of the die model (topcell, molecule, attribute values, expected path).
//
// Methods:
//   pdev_pe2            get_molecule_category(PE2, die, configuration)
//   pdev_keys           get_molecule_category(topcell, molecule, die,
//                       configuration): the set of innermost categories
//   baseline            one lock of an uncontended std::mutex, then four
//                       nested std::unordered_map finds (die, model ID,
//                       topcell, molecule) on the same keys, in maps holding
//                       every topcell and molecule of the parsed die model
//
// Threads (plain die model): the same lookups from 1, 2, 4 and 8 threads on
// one manager (every lookup takes the library mutex), beside the baseline
// under one global std::mutex; items_per_second is the total over the
// threads (real time).
//
// Checks: every lookup's innermost category is compared with the sample's;
// a mismatch fails the run. Counter allocs_per_lookup: heap allocations per
// lookup.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "power/pdev/pdev_manager.h"

// The replaced allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class BENCH_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::m_category_cache;
  using PDEV_MANAGER::PDEV_MANAGER;
};

// The baseline's cache: the same nesting and key types as a caller's own.
using BASELINE_CACHE = std::unordered_map<
    int32_t,
    std::unordered_map<std::string, std::unordered_map<int32_t, std::unordered_map<int32_t, int32_t>>>>;

struct LOOKUP {
  PE2 pe;
  UTN_MICRO_TNODES_ENUM topcell;
  UTN_MICRO_TNODES_ENUM molecule;
  PE_HIER_CATEGORY_ENUM expected;  // innermost category of the sample's path
  int32_t baseline_expected = -1;  // what the baseline's maps hold for it
};

struct DIE_FIXTURE {
  bench::DIE die;
  UTN_MICRO_TNODES_ENUM znum;
  std::vector<LOOKUP> lookups;
  BASELINE_CACHE baseline;
};

BENCH_MANAGER& manager() {
  static const std::unique_ptr<BENCH_MANAGER> m = [] {
    bench::open_database();
    return std::make_unique<BENCH_MANAGER>("fam");
  }();
  return *m;
}

// Parses the die model and prepares its lookups and the baseline's maps.
const DIE_FIXTURE& fixture(const std::string& die_name) {
  static std::mutex guard;
  static std::unordered_map<std::string, std::unique_ptr<DIE_FIXTURE>> fixtures;
  std::lock_guard<std::mutex> lock(guard);
  auto found = fixtures.find(die_name);
  if (found != fixtures.end()) return *found->second;
  manager();  // opens the database, which names the categories
  auto f = std::make_unique<DIE_FIXTURE>();
  f->die = bench::die(die_name);
  f->znum = bench::key(die_name);
  for (const bench::SAMPLE& sample : f->die.samples) {
    const PE_HIER_CATEGORY_ENUM expected =
        pe_get_pe_hier_category_enum_by_string(sample.path[sample.path.size() - 2].c_str());
    if (expected < 0) throw std::runtime_error("no category " + sample.path[sample.path.size() - 2]);
    f->lookups.push_back(
        LOOKUP{sample.pe(), bench::key(sample.topcell), bench::key(sample.molecule), expected});
  }
  // The first lookup parses the die model; its path must be the sample's.
  const PDEV_PE_CATEGORY first = manager().get_molecule_category(f->lookups.front().pe, f->znum, "cfg");
  if (bench::joined(bench::path_names(first.category_path)) != bench::joined(f->die.samples.front().path)) {
    throw std::runtime_error("wrong category path for " + f->die.samples.front().molecule);
  }
  // The baseline holds every topcell and molecule the parse cached; its
  // value is an innermost category of the molecule.
  auto& by_model = f->baseline[f->znum][f->die.model_id];
  for (const auto& [topcell, molecules] : manager().m_category_cache.at(f->znum).at(f->die.model_id)) {
    auto& by_molecule = by_model[topcell];
    for (const auto& [molecule, info] : molecules) {
      const PDEV_CATEGORY_PATH& path = info.category_paths.begin()->second;
      by_molecule[molecule] = path[path.size() - 2];
    }
  }
  // The baseline keys by molecule alone (an attribute-dependent molecule
  // holds its first definition's category there).
  for (LOOKUP& lookup : f->lookups)
    lookup.baseline_expected = by_model.at(lookup.topcell).at(lookup.molecule);
  return *fixtures.emplace(die_name, std::move(f)).first->second;
}

void finish(benchmark::State& state, long mismatches, long allocations_before) {
  bench::expect_eq(state, mismatches, 0L, "lookups answering a wrong category");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (state.threads() == 1) {
    state.counters["allocs_per_lookup"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - allocations_before), benchmark::Counter::kAvgIterations);
  }
}

void BM_PdevPe2(benchmark::State& state, std::string die_name) {
  const DIE_FIXTURE& f = fixture(die_name);
  const std::size_t n = f.lookups.size();
  std::size_t k = 0;
  long mismatches = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    const LOOKUP& lookup = f.lookups[k];
    const PDEV_PE_CATEGORY category = manager().get_molecule_category(lookup.pe, f.znum, "cfg");
    mismatches += category.category != lookup.expected;
    k = k + 1 == n ? 0 : k + 1;
  }
  finish(state, mismatches, before);
}

void BM_PdevKeys(benchmark::State& state, std::string die_name) {
  const DIE_FIXTURE& f = fixture(die_name);
  const std::size_t n = f.lookups.size();
  std::size_t k = 0;
  long mismatches = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    const LOOKUP& lookup = f.lookups[k];
    const std::unordered_set<PE_HIER_CATEGORY_ENUM> categories =
        manager().get_molecule_category(lookup.topcell, lookup.molecule, f.znum, "cfg");
    mismatches += categories.count(lookup.expected) == 0;
    k = k + 1 == n ? 0 : k + 1;
  }
  finish(state, mismatches, before);
}

std::mutex& baseline_mutex() {
  static std::mutex m;
  return m;
}

void BM_Baseline(benchmark::State& state, std::string die_name) {
  const DIE_FIXTURE& f = fixture(die_name);
  const std::size_t n = f.lookups.size();
  const std::string model_id = f.die.model_id;
  std::size_t k = 0;
  long mismatches = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    const LOOKUP& lookup = f.lookups[k];
    int32_t category;
    {
      std::lock_guard<std::mutex> lock(baseline_mutex());
      category = f.baseline.find(f.znum)
                     ->second.find(model_id)
                     ->second.find(lookup.topcell)
                     ->second.find(lookup.molecule)
                     ->second;
    }
    mismatches += category != lookup.baseline_expected;
    k = k + 1 == n ? 0 : k + 1;
  }
  finish(state, mismatches, before);
}

const bool registered = [] {
  for (const char* kind : {"plain", "attr"}) {
    const std::string die = std::string(kind[0] == 'p' ? "ZPLAIN" : "ZATTR") + "_10K";
    const std::string prefix = std::string("lookup/") + kind + "/";
    benchmark::RegisterBenchmark((prefix + "pdev_pe2").c_str(), BM_PdevPe2, die);
    benchmark::RegisterBenchmark((prefix + "pdev_keys").c_str(), BM_PdevKeys, die);
    benchmark::RegisterBenchmark((prefix + "baseline").c_str(), BM_Baseline, die);
  }
  for (int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("lookup_threads/plain/pdev_pe2", BM_PdevPe2, std::string("ZPLAIN_10K"))
        ->Threads(threads)
        ->UseRealTime();
    benchmark::RegisterBenchmark("lookup_threads/plain/baseline", BM_Baseline, std::string("ZPLAIN_10K"))
        ->Threads(threads)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
