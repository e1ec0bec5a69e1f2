// Parsing die models: get_full_category_info on a die model not parsed yet,
// its category data file already read (the loader's trees are read once,
// before the timed runs, and handed to each new manager).
//
// Every run constructs a new manager (untimed), gives it the warm loader,
// times the first lookup of the die model (which parses it), and then, again
// untimed, takes the loader back, destroys the manager and hands the freed
// heap back (malloc_trim), so that each run starts from the state of a
// process's first parse.
//
// Die models (bench/gen_inputs.py): 1,000, 10,000 and 100,000 molecule
// definitions, plain (ZPLAIN_*) and attribute dependent (ZATTR_*: every
// molecule has an attribute tree of four combinations, split over two
// categories). A definition is one molecule entry under a topcell of a
// LEAF_CATEGORY.
//
// Baseline, on the same trees: bench/category_walk.h, which records every
// definition's combinations and category paths in nested unordered_maps
// keyed by topcell and molecule, without any of the checks and bookkeeping
// of the real parse: what reading the tree costs.
//
// Sequence: the 50 die models ZSEQ_01 .. ZSEQ_50 (one shared category
// hierarchy, molecules of their own) parsed one after another by one new
// manager per run: 1, 10 and 50 of them. One run per repetition (9 of them);
// counters give the first and the last parse of the run and their ratio,
// whose median over the repetitions report.py shows.
//
// Checks, after the timed runs: every answer of every lookup of the die
// model (every combination of every topcell and molecule) is compared with
// the answer read from its category data (bench/category_answers.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "bench/category_answers.h"
#include "bench/category_walk.h"
#include "bench/profiled_region.h"
#include "power/pdev/pdev_manager.h"

namespace {

// A manager that can borrow a loader whose trees are already read.
class BENCH_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::PDEV_MANAGER;
  void swap_loader(std::unique_ptr<PE_MICRO_TNODES>& loader) { std::swap(m_tnode_loader, loader); }
};

// A loader holding the model configuration and every die model's category
// data, read once.
std::unique_ptr<PE_MICRO_TNODES>& warm_loader() {
  static std::unique_ptr<PE_MICRO_TNODES> loader = [] {
    bench::open_database();
    auto l = std::make_unique<PE_MICRO_TNODES>("fam");
    if (!l->fetch_micro_tnodes_dag("model", "cfg", "").get_root())
      throw std::runtime_error("no model configuration cfg");
    return l;
  }();
  return loader;
}

// The root of a die model's category data, read by the warm loader.
UTN_DAG_NODE category_root(const bench::DIE& die) {
  const UTN_DAG_NODE root =
      warm_loader()->fetch_micro_tnodes_dag(die.name, die.model_id, "category").get_root();
  if (!root) throw std::runtime_error("no category data for " + die.name);
  return root;
}

// A new manager with the warm loader; give_back returns the loader and
// destroys the manager, outside any timed region.
std::unique_ptr<BENCH_MANAGER> new_manager() {
  auto manager = std::make_unique<BENCH_MANAGER>("fam");
  manager->swap_loader(warm_loader());
  return manager;
}

void give_back(std::unique_ptr<BENCH_MANAGER>& manager) {
  manager->swap_loader(warm_loader());
  manager.reset();
  malloc_trim(0);
}

// Parses `die`: its first lookup (the first sample's topcell and molecule).
void parse(BENCH_MANAGER& manager, const bench::DIE& die) {
  const bench::SAMPLE& sample = die.samples.front();
  manager.get_full_category_info(bench::key(sample.topcell), bench::key(sample.molecule),
                                 bench::key(die.name), "cfg");
}

// Every answer of the parsed `die` against its category data.
bool check_parsed(benchmark::State& state, BENCH_MANAGER& manager, const bench::DIE& die) {
  bench::DIE_MODEL_DEFINITIONS definitions;
  bench::walk_category_data(category_root(die), definitions);
  const std::string wrong =
      bench::first_wrong_answer(manager, bench::key(die.name), "cfg", bench::expected_lookups(definitions));
  if (wrong.empty()) return true;
  bench::fail(state, wrong);
  return false;
}

void BM_ParseDieModel(benchmark::State& state, std::string die_name) {
  const bench::DIE die = bench::die(die_name);
  category_root(die);
  std::unique_ptr<BENCH_MANAGER> manager;
  for (auto _ : state) {
    if (manager) give_back(manager);
    manager = new_manager();
    bench::PROFILED_REGION profiled;
    const double start = bench::now_seconds();
    parse(*manager, die);
    state.SetIterationTime(bench::now_seconds() - start);
  }
  const bool ok = check_parsed(state, *manager, die);
  give_back(manager);
  if (!ok) return;
  state.counters["definitions"] = static_cast<double>(die.definitions);
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(die.definitions), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BaselineWalk(benchmark::State& state, std::string die_name) {
  const bench::DIE die = bench::die(die_name);
  const UTN_DAG_NODE root = category_root(die);
  std::size_t definitions = 0;
  std::unique_ptr<bench::DIE_MODEL_DEFINITIONS> walked;
  for (auto _ : state) {
    walked = std::make_unique<bench::DIE_MODEL_DEFINITIONS>();
    const double start = bench::now_seconds();
    definitions = bench::walk_category_data(root, *walked);
    state.SetIterationTime(bench::now_seconds() - start);
    walked.reset();
    malloc_trim(0);
  }
  bench::expect_eq(state, definitions, die.definitions, "definitions walked");
  state.counters["definitions"] = static_cast<double>(die.definitions);
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(die.definitions), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseSequence(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::vector<bench::DIE> dies;
  std::size_t definitions = 0;
  for (int k = 1; k <= count; ++k) {
    dies.push_back(bench::die("ZSEQ_" + std::string(k < 10 ? "0" : "") + std::to_string(k)));
    category_root(dies.back());
    definitions += dies.back().definitions;
  }
  double first = 0;
  double last = 0;
  std::unique_ptr<BENCH_MANAGER> manager;
  for (auto _ : state) {
    if (manager) give_back(manager);
    manager = new_manager();
    double total = 0;
    for (std::size_t k = 0; k < dies.size(); ++k) {
      double took = 0;
      {
        bench::PROFILED_REGION profiled;
        const double start = bench::now_seconds();
        parse(*manager, dies[k]);
        took = bench::now_seconds() - start;
      }
      total += took;
      if (k == 0) first += took;
      if (k + 1 == dies.size()) last += took;
    }
    state.SetIterationTime(total);
  }
  bool ok = true;
  for (const bench::DIE& die : dies) ok = ok && check_parsed(state, *manager, die);
  give_back(manager);
  if (!ok) return;
  const auto runs = static_cast<double>(state.iterations());
  state.counters["die_models"] = count;
  state.counters["first_parse_ms"] = first / runs * 1e3;
  state.counters["last_parse_ms"] = last / runs * 1e3;
  state.counters["last_over_first"] = last / first;
  state.counters["definitions_per_second"] =
      benchmark::Counter(static_cast<double>(definitions), benchmark::Counter::kIsIterationInvariantRate);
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
  // One run of the whole sequence per repetition: its first and last parse
  // are measured in the same run, so their ratio pairs them. A single parse
  // is a short sample, so the sequence gets more repetitions than the rest.
  benchmark::RegisterBenchmark("parse_sequence/pdev", BM_ParseSequence)
      ->Arg(1)
      ->Arg(10)
      ->Arg(50)
      ->Iterations(1)
      ->Repetitions(9)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
