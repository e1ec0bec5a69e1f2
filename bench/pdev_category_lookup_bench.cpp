// Cached category lookups: the three lookups of a parsed die model against a
// caller's own cache of the same answers.
//
// Die models (bench/gen_inputs.py): ZPLAIN_10K (plain molecules) and
// ZATTR_10K (every molecule attribute dependent: two attributes of two
// values, four combinations over two categories), 10,000 definitions each.
// Every run goes over every lookup of the die model, in one shuffled order
// that pdev and its baseline share: every (topcell, molecule) pair, and for
// the attribute-dependent molecules every combination of attribute values.
//
// Methods:
//   pdev_full_info      get_full_category_info(topcell, molecule, die, cfg)
//   pdev_pe2            get_molecule_category(PE2, die, cfg)
//   pdev_keys           get_molecule_category(topcell, molecule, die, cfg):
//                       the set of innermost categories
//   baseline_*          the same answer, of the same type, from a caller's
//                       cache: one lock of an uncontended std::mutex, four
//                       nested std::unordered_map finds (die, model ID
//                       string, topcell, molecule), each checked; for
//                       baseline_pe2 then the molecule's attribute values
//                       asked of the PE2 (virtual, as pdev asks them) and the
//                       path of that combination found; baseline_keys copies
//                       the stored set (the answer's type allocates)
//   flat_hash           (plain) one find in an open-addressing table keyed
//                       by the (topcell, molecule) keys, no lock: what a
//                       lock-free lookup by key can at best cost
//   snapshot            (plain) the question-level library's
//                       pdev::Family::category(die, topcell, molecule,
//                       attributes, cfg), by name, answered from its
//                       immutable snapshot of parsed die models, no lock
//   flat_hash_names     (plain) its reference: one find in an open-addressing
//                       table keyed by the (die, topcell, molecule) names,
//                       answering the same pdev::CategoryPath
//
// Threads (plain die model): pdev_pe2, baseline_pe2, snapshot and flat_hash
// from 1, 2, 4 and 8 threads at once, each thread starting at its own place
// in the sequence; items_per_second is the total over the threads (wall
// time). pdev's threads share one manager, so every lookup takes the library
// mutex; the snapshot's threads share one family.
//
// Checks: before any timing, every lookup's answer from pdev and from the
// snapshot is compared with the answer read from the category data by
// bench/category_walk.h (path, set of categories, number of definitions); in
// the timed loops each answer's innermost category (or definition count) is
// compared again; a mismatch fails the run. Counter allocs_per_lookup: heap
// allocations per lookup, counted on one untimed pass after the timed runs
// (single thread).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "bench/category_answers.h"
#include "bench/category_walk.h"
#include "bench/profiled_region.h"
#include "pdev/pdev.h"
#include "power/pdev/pdev_manager.h"

// The replaced allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Allocations are counted only while g_counting is set: on the untimed pass,
// never inside a timed loop.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using bench::KEY;

// Attribute values of one combination, as a fixed-size key.
struct VALUES {
  std::array<int32_t, 4> values{};
  uint32_t count = 0;
  void push(int32_t value) {
    if (count == values.size()) throw std::length_error("more than 4 attributes");
    values[count++] = value;
  }
  friend bool operator==(const VALUES& a, const VALUES& b) {
    return a.count == b.count && a.values == b.values;
  }
};
struct VALUES_HASH {
  std::size_t operator()(const VALUES& v) const noexcept {
    uint64_t h = v.count;
    for (uint32_t i = 0; i < v.count; ++i)
      h = (h ^ static_cast<uint32_t>(v.values[i])) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// What the caller's cache keeps per (topcell, molecule).
struct BASELINE_ENTRY {
  bool is_attribute_dependent = false;
  std::vector<KEY> attributes;
  std::unordered_map<VALUES, PDEV_CATEGORY_PATH, VALUES_HASH> paths;
  std::unordered_set<PE_HIER_CATEGORY_ENUM> categories;  // the innermost ones
};
using BASELINE_CACHE = std::unordered_map<
    int32_t, std::unordered_map<std::string,
                                std::unordered_map<int32_t, std::unordered_map<int32_t, BASELINE_ENTRY>>>>;

// An open-addressing table of (topcell, molecule) -> innermost category.
class FLAT_TABLE {
 public:
  void build(const std::vector<std::pair<uint64_t, int32_t>>& entries) {
    std::size_t size = 16;
    while (size < 2 * entries.size()) size *= 2;
    m_slots.assign(size, SLOT{});
    m_mask = size - 1;
    for (const auto& [key, value] : entries) {
      std::size_t i = home(key);
      while (m_slots[i].used) i = (i + 1) & m_mask;
      m_slots[i] = SLOT{key, value, true};
    }
  }
  // The value of `key`, or -1.
  int32_t find(uint64_t key) const noexcept {
    for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
      const SLOT& slot = m_slots[i];
      if (!slot.used) return -1;
      if (slot.key == key) return slot.value;
    }
  }
  static uint64_t key_of(KEY topcell, KEY molecule) noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(topcell)) << 32) | static_cast<uint32_t>(molecule);
  }

 private:
  struct SLOT {
    uint64_t key = 0;
    int32_t value = -1;
    bool used = false;
  };
  std::size_t home(uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
  }
  std::vector<SLOT> m_slots;
  std::size_t m_mask = 0;
};

// A lookup of the sequence: what it must answer, its flat-table key, and
// the same question by name.
struct LOOKUP : bench::EXPECTED_LOOKUP {
  uint64_t flat_key;
  std::string topcell_name;
  std::string molecule_name;
  pdev::Attributes attributes;
  std::string innermost_name;
  // Where the snapshot's answer and the name table's lie, found (and their
  // contents checked) before timing, so that a timed check compares addresses.
  const pdev::CategoryPath* snapshot_path = nullptr;
  const pdev::CategoryPath* names_path = nullptr;
};

// An open-addressing table of (die, topcell, molecule) names -> category
// path by name.
class NAME_TABLE {
 public:
  struct ENTRY {
    std::string die;
    std::string topcell;
    std::string molecule;
    pdev::CategoryPath path;
  };
  void build(std::vector<ENTRY> entries) {
    m_entries = std::move(entries);
    std::size_t size = 16;
    while (size < 2 * m_entries.size()) size *= 2;
    m_slots.assign(size, SLOT{});
    m_mask = size - 1;
    for (const ENTRY& entry : m_entries) {
      const std::size_t hash = hash_of(entry.die, entry.topcell, entry.molecule);
      std::size_t i = hash & m_mask;
      while (m_slots[i].entry != nullptr) i = (i + 1) & m_mask;
      m_slots[i] = SLOT{hash, &entry};
    }
  }
  // The path of the names, or null.
  const pdev::CategoryPath* find(std::string_view die, std::string_view topcell,
                                 std::string_view molecule) const noexcept {
    const std::size_t hash = hash_of(die, topcell, molecule);
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      const SLOT& slot = m_slots[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->molecule == molecule && slot.entry->topcell == topcell &&
          slot.entry->die == die) {
        return &slot.entry->path;
      }
    }
  }

 private:
  struct SLOT {
    std::size_t hash = 0;
    const ENTRY* entry = nullptr;
  };
  static std::size_t hash_of(std::string_view die, std::string_view topcell,
                             std::string_view molecule) noexcept {
    const std::hash<std::string_view> hash;
    return (hash(die) * 31 + hash(topcell)) * 0x9E3779B97F4A7C15ull ^ hash(molecule);
  }
  std::vector<ENTRY> m_entries;
  std::vector<SLOT> m_slots;
  std::size_t m_mask = 0;
};

struct DIE_FIXTURE {
  bench::DIE die;
  KEY znum;
  std::vector<LOOKUP> lookups;     // every combination of every pair, shuffled
  std::vector<std::size_t> pairs;  // one lookup per (topcell, molecule) pair, shuffled
  BASELINE_CACHE baseline;
  FLAT_TABLE flat;
  NAME_TABLE names;
};

// The question-level library's family "fam" of the generated database.
const pdev::Family& family() {
  static const pdev::Family f = [] {
    bench::open_database();
    static const pdev::Database database(bench::manifest()["db"]["root"].get<std::string>());
    return database.family("fam");
  }();
  return f;
}

pdev::Category category_by_name(PE_HIER_CATEGORY_ENUM category) {
  return pdev::Category{pe_get_pe_hier_category_name(category), pe_get_user_string(category)};
}

// The first snapshot answer that differs from the category data; "" when none.
// Records where each answer lies.
std::string first_wrong_snapshot_answer(DIE_FIXTURE& f) {
  for (LOOKUP& lookup : f.lookups) {
    const pdev::CategoryPath& answer =
        family().category(f.die.name, lookup.topcell_name, lookup.molecule_name, lookup.attributes, "cfg");
    std::string got;
    std::string want;
    for (const pdev::Category& c : answer.path) got += "/" + c.name;
    for (PE_HIER_CATEGORY_ENUM c : lookup.path) want += "/" + std::string(pe_get_pe_hier_category_name(c));
    if (got != want || answer.category.name != lookup.innermost_name)
      return "snapshot answer for " + lookup.topcell_name + "/" + lookup.molecule_name + ": " + got +
             ", expected " + want;
    lookup.snapshot_path = &answer;
    lookup.names_path = f.names.find(f.die.name, lookup.topcell_name, lookup.molecule_name);
  }
  return "";
}

PDEV_MANAGER& manager() {
  static const std::unique_ptr<PDEV_MANAGER> m = [] {
    bench::open_database();
    return std::make_unique<PDEV_MANAGER>("fam");
  }();
  return *m;
}

// Parses the die model (its first lookup), reads its category data, builds
// the lookups and the baselines' tables, and checks every answer.
const DIE_FIXTURE& fixture(const std::string& die_name) {
  static std::mutex guard;
  static std::unordered_map<std::string, std::unique_ptr<DIE_FIXTURE>> fixtures;
  std::lock_guard<std::mutex> lock(guard);
  auto found = fixtures.find(die_name);
  if (found != fixtures.end()) return *found->second;
  manager();
  auto f = std::make_unique<DIE_FIXTURE>();
  f->die = bench::die(die_name);
  f->znum = bench::key(die_name);

  PE_MICRO_TNODES loader("fam");
  const UTN_DAG_NODE root = loader.fetch_micro_tnodes_dag(die_name, f->die.model_id, "category").get_root();
  if (!root) throw std::runtime_error("no category data for " + die_name);
  bench::DIE_MODEL_DEFINITIONS definitions;
  bench::walk_category_data(root, definitions);

  for (bench::EXPECTED_LOOKUP& expected : bench::expected_lookups(definitions)) {
    const uint64_t flat_key = FLAT_TABLE::key_of(expected.topcell, expected.molecule);
    pdev::Attributes attributes;
    for (KEY attribute : definitions.at(expected.topcell).at(expected.molecule).attributes)
      attributes[utn_get_debug_string(attribute)] =
          utn_get_debug_string(expected.pe.get_attribute_value(attribute));
    std::string topcell_name = utn_get_debug_string(expected.topcell);
    std::string molecule_name = utn_get_debug_string(expected.molecule);
    std::string innermost_name = pe_get_pe_hier_category_name(expected.innermost);
    f->lookups.push_back(LOOKUP{std::move(expected), flat_key, std::move(topcell_name),
                                std::move(molecule_name), std::move(attributes), std::move(innermost_name)});
  }

  // The caller's cache and the flat table, from the same definitions.
  auto& by_model = f->baseline[f->znum][f->die.model_id];
  std::vector<std::pair<uint64_t, int32_t>> flat_entries;
  for (const auto& [topcell, molecules] : definitions) {
    for (const auto& [molecule, molecule_definitions] : molecules) {
      BASELINE_ENTRY& entry = by_model[topcell][molecule];
      entry.attributes = molecule_definitions.attributes;
      entry.is_attribute_dependent = !entry.attributes.empty();
      for (const bench::COMBINATION& combination : molecule_definitions.combinations) {
        VALUES values;
        for (KEY value : combination.values) values.push(value);
        PDEV_CATEGORY_PATH path;
        for (KEY key : combination.path) path.push_back(bench::category_of(key));
        entry.categories.insert(path[path.size() - 2]);
        entry.paths.emplace(values, std::move(path));
      }
      flat_entries.emplace_back(FLAT_TABLE::key_of(topcell, molecule), *entry.categories.begin());
    }
  }
  f->flat.build(flat_entries);
  std::vector<NAME_TABLE::ENTRY> name_entries;
  for (const LOOKUP& lookup : f->lookups) {
    if (lookup.attribute_dependent) continue;
    pdev::CategoryPath path;
    for (PE_HIER_CATEGORY_ENUM c : lookup.path) path.path.push_back(category_by_name(c));
    path.category = category_by_name(lookup.innermost);
    name_entries.push_back(NAME_TABLE::ENTRY{die_name, lookup.topcell_name, lookup.molecule_name, path});
  }
  f->names.build(std::move(name_entries));

  // One shuffled sequence (fixed seed) of every combination, and the first
  // lookup of each pair in it.
  std::mt19937_64 random(16);
  std::shuffle(f->lookups.begin(), f->lookups.end(), random);
  std::unordered_set<uint64_t> seen;
  for (std::size_t i = 0; i < f->lookups.size(); ++i)
    if (seen.insert(f->lookups[i].flat_key).second) f->pairs.push_back(i);

  std::string wrong = bench::first_wrong_answer(manager(), f->znum, "cfg", f->lookups);
  if (wrong.empty()) wrong = first_wrong_snapshot_answer(*f);
  if (!wrong.empty()) throw std::runtime_error(wrong);
  return *fixtures.emplace(die_name, std::move(f)).first->second;
}

std::mutex& baseline_mutex() {
  static std::mutex m;
  return m;
}

const BASELINE_ENTRY& baseline_entry(const DIE_FIXTURE& f, KEY topcell, KEY molecule) {
  return f.baseline.at(f.znum).at(f.die.model_id).at(topcell).at(molecule);
}

// The three answers of the baseline.
const BASELINE_ENTRY& baseline_full_info(const DIE_FIXTURE& f, KEY topcell, KEY molecule) {
  std::lock_guard<std::mutex> lock(baseline_mutex());
  return baseline_entry(f, topcell, molecule);
}

PDEV_PE_CATEGORY baseline_pe2(const DIE_FIXTURE& f, const PE2& pe) {
  std::lock_guard<std::mutex> lock(baseline_mutex());
  const BASELINE_ENTRY& entry = baseline_entry(f, pe.m_topcell, pe.m_molecule);
  VALUES values;
  for (KEY attribute : entry.attributes) values.push(pe.get_attribute_value(attribute));
  const PDEV_CATEGORY_PATH& path = entry.paths.at(values);
  return PDEV_PE_CATEGORY(path, path[path.size() - 2]);
}

std::unordered_set<PE_HIER_CATEGORY_ENUM> baseline_keys(const DIE_FIXTURE& f, KEY topcell, KEY molecule) {
  std::lock_guard<std::mutex> lock(baseline_mutex());
  return baseline_entry(f, topcell, molecule).categories;
}

// The methods: the work of one lookup and whether its answer is wrong.
enum class METHOD {
  PDEV_FULL_INFO,
  PDEV_PE2,
  PDEV_KEYS,
  BASELINE_FULL_INFO,
  BASELINE_PE2,
  BASELINE_KEYS,
  FLAT,
  SNAPSHOT,
  FLAT_NAMES
};

inline bool wrong(METHOD method, const DIE_FIXTURE& f, const LOOKUP& lookup) {
  switch (method) {
    case METHOD::PDEV_FULL_INFO:
      return manager()
                 .get_full_category_info(lookup.topcell, lookup.molecule, f.znum, "cfg")
                 .category_paths.size() != lookup.definitions;
    case METHOD::PDEV_PE2:
      return manager().get_molecule_category(lookup.pe, f.znum, "cfg").category != lookup.innermost;
    case METHOD::PDEV_KEYS:
      return manager()
                 .get_molecule_category(lookup.topcell, lookup.molecule, f.znum, "cfg")
                 .count(lookup.innermost) == 0;
    case METHOD::BASELINE_FULL_INFO:
      return baseline_full_info(f, lookup.topcell, lookup.molecule).paths.size() != lookup.definitions;
    case METHOD::BASELINE_PE2:
      return baseline_pe2(f, lookup.pe).category != lookup.innermost;
    case METHOD::BASELINE_KEYS:
      return baseline_keys(f, lookup.topcell, lookup.molecule).count(lookup.innermost) == 0;
    case METHOD::FLAT:
      return f.flat.find(lookup.flat_key) != lookup.innermost;
    case METHOD::SNAPSHOT:
      return &family().category(f.die.name, lookup.topcell_name, lookup.molecule_name, lookup.attributes,
                                "cfg") != lookup.snapshot_path;
    case METHOD::FLAT_NAMES:
      return f.names.find(f.die.name, lookup.topcell_name, lookup.molecule_name) != lookup.names_path;
  }
  return true;
}

// PE2 lookups go over every combination; the others over every pair.
bool per_combination(METHOD method) {
  return method == METHOD::PDEV_PE2 || method == METHOD::BASELINE_PE2 || method == METHOD::SNAPSHOT;
}

void BM_Lookup(benchmark::State& state, std::string die_name, METHOD method) {
  const DIE_FIXTURE& f = fixture(die_name);
  std::vector<const LOOKUP*> sequence;
  if (per_combination(method)) {
    for (const LOOKUP& lookup : f.lookups) sequence.push_back(&lookup);
  } else {
    for (std::size_t i : f.pairs) sequence.push_back(&f.lookups[i]);
  }
  const std::size_t n = sequence.size();
  std::size_t k =
      static_cast<std::size_t>(state.thread_index()) * n / static_cast<std::size_t>(state.threads());
  long mismatches = 0;
  {
    bench::PROFILED_REGION profiled(state.thread_index() == 0);
    for (auto _ : state) {
      mismatches += wrong(method, f, *sequence[k]);
      k = k + 1 == n ? 0 : k + 1;
    }
  }
  bench::expect_eq(state, mismatches, 0L, "lookups answering wrong");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["lookups_in_sequence"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgThreads);
  if (state.threads() == 1) {
    const std::size_t pass = std::min<std::size_t>(n, 4096);
    g_allocations.store(0);
    g_counting.store(true);
    for (std::size_t i = 0; i < pass; ++i) mismatches += wrong(method, f, *sequence[i]);
    g_counting.store(false);
    state.counters["allocs_per_lookup"] =
        static_cast<double>(g_allocations.load()) / static_cast<double>(pass);
  }
}

const bool registered = [] {
  const std::pair<const char*, METHOD> methods[] = {{"pdev_full_info", METHOD::PDEV_FULL_INFO},
                                                    {"baseline_full_info", METHOD::BASELINE_FULL_INFO},
                                                    {"pdev_pe2", METHOD::PDEV_PE2},
                                                    {"baseline_pe2", METHOD::BASELINE_PE2},
                                                    {"pdev_keys", METHOD::PDEV_KEYS},
                                                    {"baseline_keys", METHOD::BASELINE_KEYS}};
  for (const char* kind : {"plain", "attr"}) {
    const std::string die = std::string(kind[0] == 'p' ? "ZPLAIN" : "ZATTR") + "_10K";
    for (const auto& [name, method] : methods) {
      benchmark::RegisterBenchmark((std::string("lookup/") + kind + "/" + name).c_str(), BM_Lookup, die,
                                   method);
    }
  }
  for (const auto& [name, method] : {std::pair<const char*, METHOD>{"flat_hash", METHOD::FLAT},
                                     {"snapshot", METHOD::SNAPSHOT},
                                     {"flat_hash_names", METHOD::FLAT_NAMES}}) {
    benchmark::RegisterBenchmark((std::string("lookup/plain/") + name).c_str(), BM_Lookup,
                                 std::string("ZPLAIN_10K"), method);
  }
  for (int threads : {1, 2, 4, 8}) {
    for (const auto& [name, method] : {std::pair<const char*, METHOD>{"pdev_pe2", METHOD::PDEV_PE2},
                                       {"baseline_pe2", METHOD::BASELINE_PE2},
                                       {"snapshot", METHOD::SNAPSHOT},
                                       {"flat_hash", METHOD::FLAT}}) {
      benchmark::RegisterBenchmark((std::string("lookup_threads/plain/") + name).c_str(), BM_Lookup,
                                   std::string("ZPLAIN_10K"), method)
          ->Threads(threads)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
