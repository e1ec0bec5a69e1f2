// The first category question about a die model, in a fresh process: what a
// user of the question-level library pays for it (the parse of the die model
// included), against the manager's own parse of the same die model.
// bench/run_benchmarks.py starts one process per sample, every method once
// per round in a shuffled order, and pairs the methods of a round.
//
//   pdev_first_question_bench METHOD DIE
//
// The database is the generated one (bench/gen_inputs.py: the manifest's
// db, family "fam", configuration "cfg"). Methods:
//   family-category   opens a pdev::Database and the family (untimed, shown
//                     as the open time), then times the first
//                     Family::category of DIE: the first sample's topcell,
//                     molecule and attribute values
//   family-die-model  the same, timing Family::die_model(DIE) instead
//   manager           opens the database and constructs a PDEV_MANAGER for
//                     the family (the open time), then times its
//                     parse_die_model(DIE, "cfg"), the parse every first
//                     category lookup of the manager makes
// Both sides read the die model's category file in the timed region (the
// store reads a file on first demand).
//
// Memory: VmRSS just before the timed step and just after it (kept: what the
// step left resident), VmHWM after it (the peak it reached, less VmRSS
// before), and VmRSS again after malloc_trim (kept once the heap's free
// pages are handed back).
//
// Prints one JSON object on stdout. After the figures are taken, every sample
// of DIE in the manifest is asked (Family::category, or the manager's
// get_molecule_category) and its path compared with the manifest's; a
// mismatch gives "ok": false and exit status 1.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/process_status.h"
#include "bench/profiled_region.h"
#include "pdev/pdev.h"
#include "power/pdev/pdev_manager.h"

namespace {

class PARSING_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::parse_die_model;
  using PDEV_MANAGER::PDEV_MANAGER;
};

struct FIGURES {
  double open_seconds = 0;
  double seconds = 0;
  long rss_before = 0;
  long rss_after = 0;
  long peak = 0;
  long rss_trimmed = 0;
  std::string wrong;  // the first wrong answer of the check, "" when none
};

// Runs `step` between the readings of the resident set, timed and profiled.
template <class STEP>
void measure(FIGURES& figures, STEP&& step) {
  figures.rss_before = bench::current_rss_kib();
  {
    bench::PROFILED_REGION profiled;
    const double start = bench::now_seconds();
    step();
    figures.seconds = bench::now_seconds() - start;
  }
  figures.rss_after = bench::current_rss_kib();
  figures.peak = bench::peak_rss_kib();
  malloc_trim(0);
  figures.rss_trimmed = bench::current_rss_kib();
}

std::string names_of(const pdev::CategoryPath& answer) {
  std::vector<std::string> names;
  for (const pdev::Category& c : answer.path) names.push_back(c.name);
  return bench::joined(names);
}

std::string check_family(const pdev::Family& family, const bench::DIE& die) {
  for (const bench::SAMPLE& s : die.samples) {
    const pdev::CategoryPath& answer = family.category(die.name, s.topcell, s.molecule, s.attributes, "cfg");
    const std::string want = bench::joined(s.path);
    if (names_of(answer) != want || answer.category.name != s.path[s.path.size() - 2])
      return "Family::category of " + s.topcell + "/" + s.molecule + ": " + names_of(answer) + ", expected " +
             want;
  }
  return "";
}

std::string check_manager(PDEV_MANAGER& manager, const bench::DIE& die) {
  for (const bench::SAMPLE& s : die.samples) {
    const PDEV_PE_CATEGORY answer = manager.get_molecule_category(s.pe(), bench::key(die.name), "cfg");
    const std::string got = bench::joined(bench::path_names(answer.category_path));
    if (got != bench::joined(s.path))
      return "get_molecule_category of " + s.topcell + "/" + s.molecule + ": " + got + ", expected " +
             bench::joined(s.path);
  }
  return "";
}

FIGURES run(const std::string& method, const bench::DIE& die, const std::string& root) {
  FIGURES figures;
  const bench::SAMPLE& first = die.samples.front();
  if (method == "manager") {
    const double start = bench::now_seconds();
    utn_open_device_database(root);
    PARSING_MANAGER manager("fam");
    const UTN_MICRO_TNODES_ENUM znum = bench::key(die.name);
    figures.open_seconds = bench::now_seconds() - start;
    measure(figures, [&] { manager.parse_die_model(znum, "cfg"); });
    figures.wrong = check_manager(manager, die);
    return figures;
  }
  const double start = bench::now_seconds();
  const pdev::Database database(root);
  const pdev::Family family = database.family("fam");
  figures.open_seconds = bench::now_seconds() - start;
  if (method == "family-category") {
    measure(figures,
            [&] { family.category(die.name, first.topcell, first.molecule, first.attributes, "cfg"); });
  } else {
    measure(figures, [&] { family.die_model(die.name, "cfg"); });
  }
  figures.wrong = check_family(family, die);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string method = argc == 3 ? argv[1] : "";
  if (method != "family-category" && method != "family-die-model" && method != "manager") {
    std::fputs("usage: pdev_first_question_bench family-category|family-die-model|manager DIE\n", stderr);
    return 2;
  }
  try {
    // The manifest is read before anything is measured.
    const bench::DIE die = bench::die(argv[2]);
    const std::string root = bench::manifest()["db"]["root"].get<std::string>();
    const FIGURES f = run(method, die, root);
    const bool ok = f.wrong.empty();
    if (!ok) std::fprintf(stderr, "BENCHMARK CHECK FAILED: %s\n", f.wrong.c_str());
    std::printf(
        "{\"method\": \"%s\", \"die\": \"%s\", \"definitions\": %zu, \"open_seconds\": %.9f, \"seconds\": "
        "%.9f, \"rss_before_kib\": %ld, \"kept_kib\": %ld, \"peak_delta_kib\": %ld, \"kept_trimmed_kib\": "
        "%ld, "
        "\"ok\": %s}\n",
        method.c_str(), die.name.c_str(), die.definitions, f.open_seconds, f.seconds, f.rss_before,
        f.rss_after - f.rss_before, f.peak > f.rss_before ? f.peak - f.rss_before : 0L,
        f.rss_trimmed - f.rss_before, ok ? "true" : "false");
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdev_first_question_bench: %s\n", error.what());
    return 1;
  }
}
