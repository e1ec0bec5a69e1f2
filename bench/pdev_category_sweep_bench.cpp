// A full sweep of a database's category questions through the question-level
// library, in a fresh process: the resident memory a tool holds once it has
// asked every category question a database has, per byte of the database's
// JSON.
//
//   pdev_category_sweep_bench SIZE
//
// SIZE names one of the `pdev check` databases of the manifest (5, 15 or 50
// die models, bench/gen_inputs.py). The process opens it (pdev::Database,
// family "fam"), then asks Family::category of every molecule of every
// topcell of every die of configuration "cfg" under every combination of the
// values Family::attributes lists for it (none for a plain molecule),
// enumerating with Family::dies, topcells and molecules.
//
// Figures: VmRSS and VmHWM of the process after the sweep (the whole
// process: the program, the store's trees of every file read, the manager's
// caches and tables, the family's answers), and the bytes of every file
// under the database's root; the sweep's time.
//
// Prints one JSON object on stdout. After the figures are taken, every die
// model's category data are walked straight from the store (bench/
// category_walk.h) and every definition found is asked again by name: its
// answer must have the walked path, and the sweep must have asked exactly
// as many questions as there are definitions; otherwise "ok": false and exit
// status 1.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/category_walk.h"
#include "bench/process_status.h"
#include "bench/profiled_region.h"
#include "pdev/pdev.h"

namespace {

struct SWEPT {
  std::size_t questions = 0;
  std::size_t path_elements = 0;  // summed over the answers, so that none is unused
};

// Asks every combination of `attributes` (odometer order) of one molecule.
void ask_every_combination(const pdev::Family& family, const std::string& die, const std::string& topcell,
                           const std::string& molecule,
                           const std::map<std::string, std::vector<std::string>>& attributes, SWEPT& swept) {
  std::vector<std::pair<const std::string*, const std::vector<std::string>*>> lists;
  for (const auto& [name, values] : attributes) {
    if (values.empty()) return;
    lists.emplace_back(&name, &values);
  }
  std::vector<std::size_t> at(lists.size(), 0);
  pdev::Attributes values;
  for (;;) {
    for (std::size_t i = 0; i < lists.size(); ++i) values[*lists[i].first] = (*lists[i].second)[at[i]];
    swept.path_elements += family.category(die, topcell, molecule, values, "cfg").path.size();
    ++swept.questions;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == lists[i].second->size()) at[i++] = 0;
    if (i == at.size()) return;
  }
}

SWEPT sweep(const pdev::Family& family) {
  SWEPT swept;
  for (const std::string& die : family.dies("cfg")) {
    for (const std::string& topcell : family.topcells(die, "cfg")) {
      for (const std::string& molecule : family.molecules(die, topcell, "cfg")) {
        ask_every_combination(family, die, topcell, molecule,
                              family.attributes(die, topcell, molecule, "cfg"), swept);
      }
    }
  }
  return swept;
}

std::size_t bytes_under(const std::string& root) {
  std::size_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// Every definition of every die model, read from its category data, asked
// again; the first difference, or "".
std::string check(const pdev::Family& family, std::size_t questions) {
  PE_MICRO_TNODES loader("fam");
  std::size_t definitions = 0;
  for (const std::string& die : family.dies("cfg")) {
    const std::string model_id = family.model_id(die, "CATEGORY_MODEL_TYPE", "cfg");
    const UTN_DAG_NODE root = loader.fetch_micro_tnodes_dag(die, model_id, "category").get_root();
    if (!root) return "no category data for " + die;
    bench::DIE_MODEL_DEFINITIONS walked;
    bench::walk_category_data(root, walked);
    for (const auto& [topcell, molecules] : walked) {
      for (const auto& [molecule, molecule_definitions] : molecules) {
        for (const bench::COMBINATION& combination : molecule_definitions.combinations) {
          pdev::Attributes attributes;
          for (std::size_t i = 0; i < combination.values.size(); ++i)
            attributes[utn_get_debug_string(molecule_definitions.attributes[i])] =
                utn_get_debug_string(combination.values[i]);
          const pdev::CategoryPath& answer = family.category(
              die, utn_get_debug_string(topcell), utn_get_debug_string(molecule), attributes, "cfg");
          std::vector<std::string> got;
          for (const pdev::Category& c : answer.path) got.push_back(c.name);
          std::vector<std::string> want;
          for (bench::KEY key : combination.path) want.emplace_back(utn_get_debug_string(key));
          if (got != want)
            return die + " " + utn_get_debug_string(topcell) + "/" + utn_get_debug_string(molecule) + ": " +
                   bench::joined(got) + ", expected " + bench::joined(want);
          ++definitions;
        }
      }
    }
  }
  if (definitions != questions)
    return "the sweep asked " + std::to_string(questions) + " questions; the category data have " +
           std::to_string(definitions) + " definitions";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pdev_category_sweep_bench 5|15|50\n", stderr);
    return 2;
  }
  try {
    const std::string root = bench::manifest()["check"].at(argv[1])["root"].get<std::string>();
    const long rss_start = bench::current_rss_kib();
    const pdev::Database database(root);
    const pdev::Family family = database.family("fam");
    SWEPT swept;
    double seconds = 0;
    {
      bench::PROFILED_REGION profiled;
      const double start = bench::now_seconds();
      swept = sweep(family);
      seconds = bench::now_seconds() - start;
    }
    const long rss = bench::current_rss_kib();
    const long peak = bench::peak_rss_kib();
    // The check reads the category data itself, through the process-wide
    // database (a pdev::Database reads its own, and leaves that one alone).
    utn_open_device_database(root);
    const std::string wrong = check(family, swept.questions);
    const bool ok = wrong.empty() && swept.questions > 0;
    if (!ok)
      std::fprintf(stderr, "BENCHMARK CHECK FAILED: %s\n", wrong.empty() ? "no questions" : wrong.c_str());
    const std::size_t bytes = bytes_under(root);
    std::printf(
        "{\"die_models\": %zu, \"bytes\": %zu, \"questions\": %zu, \"path_elements\": %zu, \"seconds\": "
        "%.9f, "
        "\"rss_start_kib\": %ld, \"rss_kib\": %ld, \"peak_rss_kib\": %ld, \"rss_per_byte\": %.4f, "
        "\"peak_per_byte\": %.4f, \"ok\": %s}\n",
        family.dies("cfg").size(), bytes, swept.questions, swept.path_elements, seconds, rss_start, rss, peak,
        rss * 1024.0 / static_cast<double>(bytes), peak * 1024.0 / static_cast<double>(bytes),
        ok ? "true" : "false");
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdev_category_sweep_bench: %s\n", error.what());
    return 1;
  }
}
