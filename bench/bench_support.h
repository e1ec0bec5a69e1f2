// Shared pieces of the benchmark programs: where the generated inputs are,
// reading them with the loader's padding and loading them in place (the only
// place the benchmarks reach the loader's internals), failing a run on a
// wrong answer, and the main function.
//
// Every benchmark checks what it computed against an expected figure; a
// mismatch goes through bench_fail, which marks the benchmark as failed and
// makes the program exit with status 1 after the run, so that a fast wrong
// path never produces a figure.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "power/platform/utn/utn_json_loader.h"

namespace bench {

// The folder gen_inputs.py wrote: $PDEV_BENCH_INPUTS, else the one the build
// configured.
inline std::string inputs_dir() {
  const char* dir = std::getenv("PDEV_BENCH_INPUTS");
  if (dir != nullptr && *dir != '\0') return dir;
  return PDEV_BENCH_INPUTS_DEFAULT;
}

inline std::string input_path(const std::string& relative) { return inputs_dir() + "/" + relative; }

// The file's bytes, followed by the padding the loader needs (capacity).
inline std::string read_padded(const std::string& path) {
  std::string contents;
  std::string error;
  if (!utn_detail::read_padded_file(path, &contents, &error, nullptr)) {
    throw std::runtime_error(error + " (run bench/gen_inputs.py first, or `make bench`)");
  }
  return contents;
}

// The loader's tree of a padded text (read_padded), built in place: the
// steady-state load the loading benchmarks time. Null, with the reason in
// `error`, when the text is refused.
inline std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(const std::string& padded, const std::string& source,
                                                        std::string* error) {
  return utn_detail::build_tree(std::string_view(padded.data(), padded.size()), source, error);
}

inline bool& failed() {
  static bool flag = false;
  return flag;
}

// Marks the running benchmark as failed with `why`.
inline void fail(benchmark::State& state, const std::string& why) {
  failed() = true;
  std::fprintf(stderr, "BENCHMARK CHECK FAILED: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

// Fails the benchmark unless `actual == expected`.
template <class T, class U>
bool expect_eq(benchmark::State& state, const T& actual, const U& expected, const std::string& what) {
  if (actual == expected) return true;
  std::ostringstream text;
  text << what << ": got " << actual << ", expected " << expected;
  fail(state, text.str());
  return false;
}

// Seconds on the steady clock, for benchmarks that time their own region.
inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the registered benchmarks; exit status 1 when any check failed.
inline int run_main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark stopped: %s\n", error.what());
    failed() = true;
  }
  benchmark::Shutdown();
  return failed() ? 1 : 0;
}

}  // namespace bench

#define PDEV_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return bench::run_main(argc, argv); }
