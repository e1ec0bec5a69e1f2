// The C++ side of the Python category benchmark (bench/python_category_bench.py):
// the same questions of the same die model through pdev::Family::category,
// by name, from one thread, so that run_benchmarks.py can pair the two
// languages round by round.
//
//   pdev_python_twin_bench DIE SECONDS
//
// The questions: every (topcell, molecule) of DIE's die model (the
// generated database, family "fam", configuration "cfg"), sorted, then
// visited with a stride coprime to their count, the order
// python_category_bench.py visits them in. The first pass (untimed) parses
// the die model; then passes are timed until SECONDS have gone. Before the
// timing, every sample of DIE in the manifest is asked and its path
// compared with the manifest's; a mismatch gives "ok": false and exit
// status 1. Prints one JSON object: the mean ns per question.
#include <cstdio>
#include <exception>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_database.h"
#include "bench/profiled_region.h"
#include "pdev/pdev.h"

namespace {

// The place of question `i` of `count` in the visiting order: the stride is
// the first odd number from 7919 that shares no factor with the count.
std::vector<std::size_t> visiting_order(std::size_t count) {
  std::size_t stride = 7919;
  while (std::gcd(stride, count) != 1) stride += 2;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = (i * stride) % count;
  return order;
}

std::string wrong_sample(const pdev::Family& family, const bench::DIE& die) {
  for (const bench::SAMPLE& s : die.samples) {
    const pdev::CategoryPath& answer = family.category(die.name, s.topcell, s.molecule, s.attributes, "cfg");
    std::vector<std::string> names;
    for (const pdev::Category& c : answer.path) names.push_back(c.name);
    if (bench::joined(names) != bench::joined(s.path))
      return s.topcell + "/" + s.molecule + ": " + bench::joined(names) + ", expected " +
             bench::joined(s.path);
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: pdev_python_twin_bench DIE SECONDS\n", stderr);
    return 2;
  }
  try {
    const bench::DIE die = bench::die(argv[1]);
    const double seconds = std::stod(argv[2]);
    const pdev::Database database(bench::manifest()["db"]["root"].get<std::string>());
    const pdev::Family family = database.family("fam");
    const pdev::DieModel model = family.die_model(die.name, "cfg");
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const std::string& topcell : model.topcells()) {
      for (const std::string& molecule : model.molecules(topcell)) sorted.emplace_back(topcell, molecule);
    }
    std::vector<std::pair<std::string, std::string>> questions;
    for (const std::size_t i : visiting_order(sorted.size())) questions.push_back(sorted[i]);
    const std::string wrong = wrong_sample(family, die);
    if (!wrong.empty()) std::fprintf(stderr, "BENCHMARK CHECK FAILED: %s\n", wrong.c_str());

    const pdev::Attributes none;
    const std::string configuration = "cfg";
    std::size_t asked = 0;
    std::size_t innermost = 0;  // keeps the answers from being optimised away
    double elapsed = 0;
    {
      bench::PROFILED_REGION profiled;
      const double start = bench::now_seconds();
      do {
        for (const auto& [topcell, molecule] : questions) {
          innermost += family.category(die.name, topcell, molecule, none, configuration).category.name.size();
        }
        asked += questions.size();
        elapsed = bench::now_seconds() - start;
      } while (elapsed < seconds);
    }
    std::printf(
        "{\"die\": \"%s\", \"questions\": %zu, \"asked\": %zu, \"ns_per_question\": %.3f, "
        "\"checksum\": %zu, \"ok\": %s}\n",
        die.name.c_str(), questions.size(), asked, elapsed * 1e9 / static_cast<double>(asked), innermost,
        wrong.empty() ? "true" : "false");
    return wrong.empty() ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdev_python_twin_bench: %s\n", error.what());
    return 1;
  }
}
