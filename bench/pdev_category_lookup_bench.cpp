// Cached category lookups: after the first parse of a die model a lookup is
// the model-ID query and four hash finds, and no path is copied.
//
// Counters:
//   allocs_per_lookup  heap allocations per lookup (a copied path would add one)
// The baseline is the same four finds on plain nested unordered_maps, so the
// ratio shows what the model-ID query and the lock add.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "power/interfaces/msg.h"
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

// A database with one die model: 200 categories under one default root, each
// listing 50 plain molecules and one molecule chosen by MODE and WIDTH.
class DATABASE {
 public:
  DATABASE() {
    m_root = std::filesystem::temp_directory_path() / ("pdev-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_root / "fam" / "micro" / "model");
    std::filesystem::create_directories(m_root / "fam" / "micro" / "Z1");
    std::string categories = R"({"ROOT": "Root")";
    std::string hierarchy = R"("ROOT_CATEGORY": {"ROOT": ""}, "ROOT": {)";
    std::string definitions;
    for (int c = 0; c < 200; ++c) {
      const std::string name = "C" + std::to_string(c);
      categories += ", \"" + name + "\": \"Category " + std::to_string(c) + "\"";
      hierarchy += (c ? ", \"" : "\"") + name + "\": \"\"";
      definitions += ", \"" + name + "\": {\"LEAF_CATEGORY\": {\"TOP\": {";
      for (int m = 0; m < 50; ++m) {
        const std::string molecule = "M" + std::to_string(c * 50 + m);
        definitions += (m ? ", \"" : "\"") + molecule + "\": \"\"";
      }
      definitions +=
          ", \"RAM\": {\"MODE\": {\"SP" + std::to_string(c) + "\": {\"WIDTH\": {\"W18\": \"\"}}}}}}}";
    }
    for (int m = 0; m < 200 * 50; ++m) categories += ", \"M" + std::to_string(m) + "\": \"Molecule\"";
    categories += R"(, "RAM": "Block RAM"})";
    write("hier_categories.json", categories);
    write("fam/ddb_fam_som_pwr.json", R"({"SOM": {}})");
    write("fam/ddb_fam_mos_pwr.json", R"({"MOS": {}})");
    write("fam/micro/model/cfg.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m1"}}})");
    write("fam/micro/Z1/m1.category.json", R"({"CATEGORY_DEFAULTS": {"ROOT": ""}, "CATEGORY_HIERARCHY": {)" +
                                               hierarchy + "}" + definitions + "}}");
    utn_open_device_database(m_root.string());
  }
  ~DATABASE() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }

 private:
  void write(const std::string& path, const std::string& text) { std::ofstream(m_root / path) << text; }
  std::filesystem::path m_root;
};

struct FIXTURE {
  DATABASE database;
  PDEV_MANAGER manager{"fam"};
  UTN_MICRO_TNODES_ENUM die = utn_intern_utn_micro_tnodes_enum("Z1");
  UTN_MICRO_TNODES_ENUM top = utn_intern_utn_micro_tnodes_enum("TOP");
  FIXTURE() { manager.get_full_category_info(top, utn_intern_utn_micro_tnodes_enum("M0"), die, "cfg"); }
};

FIXTURE& fixture() {
  static FIXTURE instance;
  return instance;
}

// Looks up the category of `pe` again and again, counting allocations.
void run_cached_lookups(benchmark::State& state, const PE2& pe) {
  FIXTURE& f = fixture();
  const long before = g_allocations.load();
  for (auto _ : state) {
    PDEV_PE_CATEGORY category = f.manager.get_molecule_category(pe, f.die, "cfg");
    benchmark::DoNotOptimize(&category.category_path);
  }
  state.counters["allocs_per_lookup"] = benchmark::Counter(static_cast<double>(g_allocations.load() - before),
                                                           benchmark::Counter::kAvgIterations);
}

void BM_CachedPlainLookup(benchmark::State& state) {
  run_cached_lookups(state, PE2(fixture().top, utn_intern_utn_micro_tnodes_enum("M4321")));
}
BENCHMARK(BM_CachedPlainLookup);

void BM_CachedAttributeDependentLookup(benchmark::State& state) {
  const auto key = utn_intern_utn_micro_tnodes_enum;
  run_cached_lookups(
      state, PE2(fixture().top, key("RAM"), {{key("MODE"), key("SP117")}, {key("WIDTH"), key("W18")}}));
}
BENCHMARK(BM_CachedAttributeDependentLookup);

// Baseline: four finds on nested maps of the same shape, nothing else.
void BM_BaselineFourFinds(benchmark::State& state) {
  std::unordered_map<int,
                     std::unordered_map<std::string, std::unordered_map<int, std::unordered_map<int, int>>>>
      cache;
  for (int m = 0; m < 10000; ++m) cache[1]["m1"][2][m] = m;
  const std::string model_id = "m1";
  int molecule = 4321;
  for (auto _ : state) {
    const int& value = cache.find(1)->second.find(model_id)->second.find(2)->second.find(molecule)->second;
    benchmark::DoNotOptimize(&value);
  }
}
BENCHMARK(BM_BaselineFourFinds);

}  // namespace
