// Loading a data set: JSON text already in memory to a tree, against the
// parsers a user could pick instead, on the same bytes.
//
// Inputs (bench/gen_inputs.py): category data of a die model at three sizes
// (category_s/m/l, the large one about 40 MB) and a wide table of float
// leaves with distinct names (wide_s/m/l: 1,000 to 100,000 leaves).
//
// Methods, each timing only the parse (manual time; copies and the freeing
// of the previous result are outside the timed region):
//   pdev               utn_detail::build_tree on the padded bytes; the
//                      loader's per-thread scratch (simdjson parser
//                      included) is reused from one load to the next. One
//                      warm-up load runs before the timed ones, so that
//                      they measure the steady state: the names are known
//   pdev_first_load    (wide tables) a load whose member names are all new
//                      to the process, so that it interns every one of
//                      them: each run loads a copy of the text whose names
//                      carry a prefix no earlier run used, on a new thread
//                      (as a process's first load: empty loader scratch)
//   simdjson_ondemand  one reused ondemand::parser; every member name
//                      (unescaped) and every value is read
//   rapidjson_insitu   Document::ParseInsitu on a fresh copy of the text,
//                      into a reused MemoryPoolAllocator over a user buffer
//                      (no allocation per parse)
//   nlohmann_ordered   nlohmann::ordered_json::parse (keeps member order;
//                      its duplicate check makes wide objects quadratic, so
//                      it is not run on wide_l)
//   ptree              boost::property_tree::read_json from a stream
//
// Every method's result is checked against a reference digest (objects,
// numbers, texts, name bytes, text bytes, sum of the numbers) taken from
// RapidJSON's DOM once per input; a mismatch fails the run.
//
// Counters: bytes_per_second (input bytes); for pdev also nodes and
// struct_bytes_per_node (the node array per node, less the cells holding
// text bytes: names live in the key registry); for rapidjson_insitu its DOM
// bytes per node (allocator size per value, member names counted as values
// of their own as RapidJSON stores them).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "power/interfaces/utn_dag.h"
#include "power/platform/utn/utn_json_loader.h"

namespace {

struct DIGEST {
  uint64_t objects = 0;
  uint64_t numbers = 0;
  uint64_t strings = 0;
  uint64_t name_bytes = 0;
  uint64_t text_bytes = 0;
  double sum = 0.0;

  uint64_t nodes() const { return objects + numbers + strings; }
};

bool check_digest(benchmark::State& state, const DIGEST& got, const DIGEST& want, bool typed = true) {
  bool ok = bench::expect_eq(state, got.objects, want.objects, "objects") &&
            bench::expect_eq(state, got.name_bytes, want.name_bytes, "member name bytes") &&
            bench::expect_eq(state, got.sum, want.sum, "sum of the numbers");
  if (!ok) return false;
  if (typed) {
    return bench::expect_eq(state, got.numbers, want.numbers, "numbers") &&
           bench::expect_eq(state, got.strings, want.strings, "texts") &&
           bench::expect_eq(state, got.text_bytes, want.text_bytes, "text bytes");
  }
  return bench::expect_eq(state, got.numbers + got.strings, want.numbers + want.strings, "leaves");
}

// --- digests of each library's result --------------------------------------

void digest_rapidjson(const rapidjson::Value& value, DIGEST& d) {
  if (value.IsObject()) {
    ++d.objects;
    for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
      d.name_bytes += member->name.GetStringLength();
      digest_rapidjson(member->value, d);
    }
  } else if (value.IsNumber()) {
    ++d.numbers;
    d.sum += value.GetDouble();
  } else if (value.IsString()) {
    ++d.strings;
    d.text_bytes += value.GetStringLength();
  }
}

void digest_tree(UTN_DAG_NODE node, DIGEST& d) {
  if (!node.is_leaf()) {
    ++d.objects;
    for (UTN_DAG_NODE child : node.get_children()) {
      d.name_bytes += std::strlen(utn_get_debug_string(child.key()));
      digest_tree(child, d);
    }
    return;
  }
  const UTN_VARIANT value = node.get_stored_value();
  if (value.holds_float()) {
    ++d.numbers;
    d.sum += static_cast<double>(value.get_float());
  } else {
    ++d.strings;
    d.text_bytes += std::strlen(value.get_string());
  }
}

void digest_nlohmann(const nlohmann::ordered_json& value, DIGEST& d) {
  if (value.is_object()) {
    ++d.objects;
    for (auto it = value.begin(); it != value.end(); ++it) {
      d.name_bytes += it.key().size();
      digest_nlohmann(it.value(), d);
    }
  } else if (value.is_number()) {
    ++d.numbers;
    d.sum += value.get<double>();
  } else if (value.is_string()) {
    ++d.strings;
    d.text_bytes += value.get_ref<const std::string&>().size();
  }
}

// PropertyTree keeps every value as text: leaves are not told apart, and the
// numbers are summed from their texts.
void digest_ptree(const boost::property_tree::ptree& tree, DIGEST& d) {
  if (!tree.empty()) {
    ++d.objects;
    for (const auto& child : tree) {
      d.name_bytes += child.first.size();
      digest_ptree(child.second, d);
    }
    return;
  }
  const std::string& data = tree.data();
  if (data.empty()) {
    ++d.strings;
  } else {
    ++d.numbers;
    d.sum += std::strtod(data.c_str(), nullptr);
  }
}

// The simdjson peer reads every name and value while it walks.
namespace od = simdjson::ondemand;

simdjson::error_code walk_object(od::object object, DIGEST& d);

simdjson::error_code walk_value(od::value value, DIGEST& d) {
  od::json_type type;
  if (auto err = value.type().get(type)) return err;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto err = value.get_object().get(object)) return err;
      return walk_object(object, d);
    }
    case od::json_type::number: {
      double number;
      if (auto err = value.get_double().get(number)) return err;
      ++d.numbers;
      d.sum += number;
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view text;
      if (auto err = value.get_string().get(text)) return err;
      ++d.strings;
      d.text_bytes += text.size();
      return simdjson::SUCCESS;
    }
    default:
      return simdjson::INCORRECT_TYPE;
  }
}

simdjson::error_code walk_object(od::object object, DIGEST& d) {
  ++d.objects;
  for (auto member : object) {
    od::field field;
    if (auto err = std::move(member).get(field)) return err;
    std::string_view name;
    if (auto err = field.unescaped_key().get(name)) return err;
    d.name_bytes += name.size();
    if (auto err = walk_value(field.value(), d)) return err;
  }
  return simdjson::SUCCESS;
}

// --- inputs -----------------------------------------------------------------

struct INPUT {
  std::string text;  // padded for the loader and simdjson
  DIGEST reference;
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
  digest_rapidjson(document, in->reference);
  return *inputs.emplace(name, std::move(in)).first->second;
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

// --- the methods ------------------------------------------------------------

// The pdev tree's digest, node count and bytes per node.
void check_pdev_tree(benchmark::State& state, const INPUT& in, const UTN_MICRO_TNODES_DAG& tree,
                     bool name_bytes_only = false) {
  DIGEST d;
  digest_tree(tree.get_root(), d);
  if (!check_digest(state, d, in.reference)) return;
  if (!bench::expect_eq(state, static_cast<uint64_t>(tree.get_node_count()), in.reference.nodes(),
                        "node count")) {
    return;
  }
  set_bytes(state, in);
  if (name_bytes_only) return;
  const double nodes = static_cast<double>(tree.get_node_count());
  const double bytes = static_cast<double>(tree.get_memory_bytes());
  state.counters["struct_bytes_per_node"] =
      (bytes - static_cast<double>(text_cell_bytes(tree.get_root()))) / nodes;
  state.counters["bytes_per_node"] = bytes / nodes;
}

void BM_Pdev(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  const std::string_view json(in.text.data(), in.text.size());
  const std::string source = name;
  std::string error;
  // Warm-up: interns the names (once per process) and sizes the scratch.
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_detail::build_tree(json, source, &error);
  if (!tree) return bench::fail(state, "pdev load failed: " + error);
  for (auto _ : state) {
    tree.reset();
    const double start = bench::now_seconds();
    tree = utn_detail::build_tree(json, source, &error);
    state.SetIterationTime(bench::now_seconds() - start);
    if (!tree) return bench::fail(state, "pdev load failed: " + error);
  }
  check_pdev_tree(state, in, *tree);
}

// The wide tables' names start with an area word of at least two letters
// ("IO_...", "FABRIC_..."); each run overwrites the first two bytes of every
// name with a pair of letters no earlier run used, which keeps the names
// distinct (they end in their index) and their bytes counted the same.
std::string with_fresh_names(const std::string& text, unsigned run) {
  std::string copy = text;
  copy.reserve(text.capacity());
  const char first = static_cast<char>('a' + run / 26 % 26);
  const char second = static_cast<char>('a' + run % 26);
  bool line_start = true;
  for (std::size_t i = 0; i + 2 < copy.size(); ++i) {
    if (copy[i] == '\n') {
      line_start = true;
    } else if (line_start && copy[i] == '"') {
      copy[i + 1] = first;
      copy[i + 2] = second;
      line_start = false;
    }
  }
  return copy;
}

void BM_PdevFirstLoad(benchmark::State& state, std::string name) {
  static unsigned run = 0;  // letter pairs used so far, across benchmarks
  const INPUT& in = input(name);
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  std::string error;
  for (auto _ : state) {
    if (run >= 26 * 26) return bench::fail(state, "out of fresh name prefixes");
    tree.reset();
    const std::string text = with_fresh_names(in.text, run++);
    // Each load runs on a thread of its own, whose loader scratch (name
    // cache included) starts empty and ends with the thread: the fresh
    // names never reach this thread's name cache, which the steady-state
    // runs of every input share.
    double took = 0;
    std::thread loader([&] {
      const double start = bench::now_seconds();
      tree = utn_detail::build_tree(std::string_view(text.data(), text.size()), name, &error);
      took = bench::now_seconds() - start;
    });
    loader.join();
    state.SetIterationTime(took);
    if (!tree) return bench::fail(state, "pdev load failed: " + error);
  }
  check_pdev_tree(state, in, *tree, true);
}

void BM_SimdjsonOnDemand(benchmark::State& state, std::string name) {
  const INPUT& in = input(name);
  od::parser parser;
  DIGEST d;
  for (auto _ : state) {
    d = DIGEST();
    const double start = bench::now_seconds();
    od::document document;
    simdjson::error_code err =
        parser.iterate(simdjson::padded_string_view(in.text.data(), in.text.size(), in.text.capacity()))
            .get(document);
    od::object root;
    if (!err) err = document.get_object().get(root);
    if (!err) err = walk_object(root, d);
    state.SetIterationTime(bench::now_seconds() - start);
    if (err) return bench::fail(state, std::string("simdjson: ") + simdjson::error_message(err));
  }
  if (!check_digest(state, d, in.reference)) return;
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
  DIGEST d;
  digest_rapidjson(*document, d);
  if (!check_digest(state, d, in.reference)) return;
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
  DIGEST d;
  digest_nlohmann(document, d);
  if (!check_digest(state, d, in.reference)) return;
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
  DIGEST d;
  digest_ptree(tree, d);
  if (!check_digest(state, d, in.reference, false)) return;
  set_bytes(state, in);
}

// Registered in this order so that a listing reads input by input.
const bool registered = [] {
  for (const char* data : {"category", "wide"}) {
    for (const char* size : {"s", "m", "l"}) {
      const std::string name = std::string(data) + "_" + size;
      const std::string prefix = "load/" + name + "/";
      // The slow peers get fewer, longer iterations on the large inputs.
      benchmark::RegisterBenchmark((prefix + "pdev").c_str(), BM_Pdev, name)->UseManualTime();
      benchmark::RegisterBenchmark((prefix + "simdjson_ondemand").c_str(), BM_SimdjsonOnDemand, name)
          ->UseManualTime();
      benchmark::RegisterBenchmark((prefix + "rapidjson_insitu").c_str(), BM_RapidjsonInsitu, name)
          ->UseManualTime();
      if (data == std::string("wide")) {
        // Interning is paid once per name and process: a few runs only.
        benchmark::RegisterBenchmark((prefix + "pdev_first_load").c_str(), BM_PdevFirstLoad, name)
            ->UseManualTime()
            ->Iterations(name == "wide_l"   ? 1
                         : name == "wide_m" ? 4
                                            : 16);
      }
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
