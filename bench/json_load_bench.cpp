// Loading a data set in steady state: JSON text already in memory to a tree,
// against the parsers a user could pick instead, on the same bytes, in one
// process whose repetitions interleave (run_benchmarks.py runs it in several
// processes; report.py pairs the two sides of each ratio within a process).
// The first load from file in a fresh process is json_first_load_bench's.
//
// Inputs (bench/gen_inputs.py): category data of a die model at three sizes
// (category_s/m/l, the large one about 40 MB) and a wide table of float
// leaves with distinct names (wide_s/m/l: 1,000 to 100,000 leaves).
//
// Methods, each timing only the parse (manual time; copies and the freeing
// of the previous result are outside the timed region):
//   pdev               the loader on the padded bytes, in place; its
//                      per-thread scratch is reused from one load to the
//                      next. One untimed load runs first, so that the timed
//                      ones meet names the process knows: the steady state
//                      of a process that loads a data set again
//   simdjson_ondemand  one reused ondemand::parser; every member name
//                      (unescaped) and every value is read
//   rapidjson_insitu   Document::ParseInsitu on a fresh copy of the text,
//                      into a reused MemoryPoolAllocator over a user buffer
//                      (no allocation per parse)
//   nlohmann_ordered   nlohmann::ordered_json::parse (keeps member order;
//                      its duplicate check makes wide objects quadratic, so
//                      it is not run on wide_l)
//   ptree              boost::property_tree::read_json from a stream over
//                      the text
//
// Every method's result is checked against a reference digest (bench/
// json_digest.h) taken from RapidJSON's DOM once per input; a mismatch fails
// the run.
//
// Counters: input_bytes and nodes; for pdev struct_bytes_per_node (the node
// array per node, less the cells holding text bytes: names live in the key
// registry) and bytes_per_node; for rapidjson_insitu its DOM bytes per node
// (allocator bytes over the values, a member's name counted as a value as
// RapidJSON stores it).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/json_digest.h"
#include "bench/profiled_region.h"
#include "power/interfaces/utn_dag.h"

namespace {

struct INPUT {
  std::string text;  // padded for the loader and simdjson
  bench::DIGEST reference;
};

const INPUT& input(const std::string& name) {
  static std::map<std::string, std::unique_ptr<INPUT>> inputs;
  auto found = inputs.find(name);
  if (found != inputs.end()) return *found->second;
  auto in = std::make_unique<INPUT>();
  in->text = bench::read_padded(bench::input_path("load/" + name + ".json"));
  rapidjson::Document document;
  document.Parse(in->text.data(), in->text.size());
  if (document.HasParseError()) throw std::runtime_error("reference parse of " + name + " failed");
  bench::digest_rapidjson(document, in->reference);
  return *inputs.emplace(name, std::move(in)).first->second;
}

bool check_digest(benchmark::State& state, const bench::DIGEST& got, const INPUT& in, bool typed = true) {
  const std::string difference = bench::digest_difference(got, in.reference, typed);
  if (difference.empty()) return true;
  bench::fail(state, difference);
  return false;
}

void set_bytes(benchmark::State& state, const INPUT& in) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.text.size()));
  state.counters["input_bytes"] = static_cast<double>(in.text.size());
  state.counters["nodes"] = static_cast<double>(in.reference.nodes());
}

// Bytes of the node array that hold texts: each non-empty text takes its
// length plus the terminator, rounded up to whole 16-byte cells.
std::size_t text_cell_bytes(UTN_DAG_NODE node) {
  if (node.is_leaf()) {
    const UTN_VARIANT value = node.get_stored_value();
    if (!value.holds_string()) return 0;
    const std::size_t length = std::strlen(value.get_string());
    return length == 0 ? 0 : (length + 1 + 15) / 16 * 16;
  }
  std::size_t bytes = 0;
  for (UTN_DAG_NODE child : node.get_children()) bytes += text_cell_bytes(child);
  return bytes;
}

void BM_Pdev(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  std::string error;
  // Untimed: interns the names (once per process) and sizes the scratch.
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = bench::build_tree(in.text, name, &error);
  if (!tree) return bench::fail(state, "pdev load failed: " + error);
  for (auto _ : state) {
    tree.reset();
    {
      bench::PROFILED_REGION profiled;
      const double start = bench::now_seconds();
      tree = bench::build_tree(in.text, name, &error);
      state.SetIterationTime(bench::now_seconds() - start);
    }
    if (!tree) return bench::fail(state, "pdev load failed: " + error);
  }
  bench::DIGEST d;
  bench::digest_tree(tree->get_root(), d);
  if (!check_digest(state, d, in)) return;
  if (!bench::expect_eq(state, static_cast<uint64_t>(tree->get_node_count()), in.reference.nodes(),
                        "node count")) {
    return;
  }
  set_bytes(state, in);
  const double nodes = static_cast<double>(tree->get_node_count());
  const double bytes = static_cast<double>(tree->get_memory_bytes());
  state.counters["struct_bytes_per_node"] =
      (bytes - static_cast<double>(text_cell_bytes(tree->get_root()))) / nodes;
  state.counters["bytes_per_node"] = bytes / nodes;
}

void BM_SimdjsonOnDemand(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  bench::od::parser parser;
  bench::DIGEST d;
  const simdjson::padded_string_view text(in.text.data(), in.text.size(), in.text.capacity());
  for (auto _ : state) {
    d = bench::DIGEST();
    const double start = bench::now_seconds();
    const simdjson::error_code err = bench::walk_document(parser, text, d);
    state.SetIterationTime(bench::now_seconds() - start);
    if (err) return bench::fail(state, std::string("simdjson: ") + simdjson::error_message(err));
  }
  if (!check_digest(state, d, in)) return;
  set_bytes(state, in);
}

void BM_RapidjsonInsitu(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  std::vector<char> buffer(in.text.size() + 1);
  std::vector<char> pool_buffer(2 * in.text.size() + (1 << 20));
  rapidjson::MemoryPoolAllocator<> pool(pool_buffer.data(), pool_buffer.size());
  rapidjson::CrtAllocator stack_allocator;
  std::unique_ptr<rapidjson::Document> document;
  for (auto _ : state) {
    document.reset();
    pool.Clear();
    std::memcpy(buffer.data(), in.text.data(), in.text.size());
    buffer[in.text.size()] = '\0';
    document = std::make_unique<rapidjson::Document>(&pool, 1024, &stack_allocator);
    const double start = bench::now_seconds();
    document->ParseInsitu(buffer.data());
    state.SetIterationTime(bench::now_seconds() - start);
    if (document->HasParseError()) return bench::fail(state, "rapidjson: parse error");
  }
  bench::DIGEST d;
  bench::digest_rapidjson(*document, d);
  if (!check_digest(state, d, in)) return;
  set_bytes(state, in);
  // RapidJSON stores a member as two values (name and value) of 16 bytes.
  const double values = static_cast<double>(2 * in.reference.nodes() - 1);
  state.counters["dom_bytes_per_node"] = static_cast<double>(pool.Size()) / values * 2.0;
}

void BM_NlohmannOrdered(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  nlohmann::ordered_json document;
  for (auto _ : state) {
    document = nlohmann::ordered_json();
    const double start = bench::now_seconds();
    document = nlohmann::ordered_json::parse(in.text.data(), in.text.data() + in.text.size());
    state.SetIterationTime(bench::now_seconds() - start);
  }
  bench::DIGEST d;
  bench::digest_nlohmann(document, d);
  if (!check_digest(state, d, in)) return;
  set_bytes(state, in);
}

void BM_PropertyTree(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  boost::property_tree::ptree tree;
  for (auto _ : state) {
    tree = boost::property_tree::ptree();
    std::istringstream stream(in.text);
    const double start = bench::now_seconds();
    boost::property_tree::read_json(stream, tree);
    state.SetIterationTime(bench::now_seconds() - start);
  }
  bench::DIGEST d;
  bench::digest_ptree(tree, d);
  if (!check_digest(state, d, in, false)) return;
  set_bytes(state, in);
}

// Registered in this order so that a listing reads input by input.
const bool registered = [] {
  for (const char* data : {"category", "wide"}) {
    for (const char* size : {"s", "m", "l"}) {
      const std::string name = std::string(data) + "_" + size;
      const std::string prefix = "load/" + name + "/";
      benchmark::RegisterBenchmark((prefix + "pdev").c_str(), BM_Pdev, name)->UseManualTime();
      benchmark::RegisterBenchmark((prefix + "simdjson_ondemand").c_str(), BM_SimdjsonOnDemand, name)
          ->UseManualTime();
      benchmark::RegisterBenchmark((prefix + "rapidjson_insitu").c_str(), BM_RapidjsonInsitu, name)
          ->UseManualTime();
      if (name != "wide_l") {
        benchmark::RegisterBenchmark((prefix + "nlohmann_ordered").c_str(), BM_NlohmannOrdered, name)
            ->UseManualTime();
      }
      benchmark::RegisterBenchmark((prefix + "ptree").c_str(), BM_PropertyTree, name)->UseManualTime();
    }
  }
  return true;
}();

}  // namespace

PDEV_BENCHMARK_MAIN()
