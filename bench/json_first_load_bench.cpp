// One first load from file per process: the load a tool or a suite pays when
// it opens a data set, with the page cache warm but nothing of the file in
// the process (no names interned, no scratch sized, no parser allocated).
// bench/run_benchmarks.py starts one process per sample, every method once
// per round in turn, and pairs the methods of a round.
//
//   json_first_load_bench METHOD FILE [--unchecked]
//
// Methods, each timed from the file's name to the finished result, the
// file read once:
//   pdev               read_dag_from_pdb on the database whose family
//                      folder holds FILE (opened first, untimed): the
//                      store's own read of the file and its load
//   simdjson_ondemand  padded_string::load, then an ondemand::parser
//                      walks every member name (unescaped) and value
//   rapidjson_insitu   the file read into one buffer, Document::ParseInsitu
//                      with its default allocator
//   nlohmann_ordered   the file read into one string, ordered_json::parse
//   ptree              boost::property_tree::read_json on the file name
//
// Memory: the peak resident set of the process (VmHWM of /proc/self/status)
// after the load, less the resident set just before it (VmRSS): what the
// load added at its highest, the file's bytes and everything the method
// kept or dropped on the way included. It is measured on the resident set,
// not by counting allocations, so that memory the methods map themselves
// counts too.
//
// Prints one JSON object on stdout. After the figures are taken, the result
// is checked against a RapidJSON parse of the same file (bench/
// json_digest.h); a mismatch gives "ok": false and exit status 1.
// --unchecked leaves that parse out ("checked": false), so that a profile of
// the process shows the load alone.
#include <rapidjson/document.h>
#include <simdjson.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/file_bytes.h"
#include "bench/json_digest.h"
#include "bench/process_status.h"
#include "bench/profiled_region.h"
#include "power/interfaces/utn_dag.h"

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak resident set of this process image. Not getrusage's ru_maxrss:
// that one survives execve, so a child started by a large parent (Python,
// with its pages shared at fork) starts with the parent's peak.
long peak_rss_kib() { return bench::status_kib("VmHWM"); }
long current_rss_kib() { return bench::status_kib("VmRSS"); }

struct LOADED {
  bench::DIGEST digest;
  bool typed = true;
  std::size_t tree_bytes = 0;  // pdev: the finished tree's node array
  std::string error;
};

// Each method: the load, timed by the caller, then its result's digest.
// The result lives until the process ends, as a loaded data set does.
struct METHOD {
  const char* name;
  void (*load)(const std::string& path, LOADED& out);
};

UTN_MICRO_TNODES_DAG* g_tree = nullptr;
std::unique_ptr<rapidjson::Document> g_rapidjson;
std::vector<char> g_rapidjson_text;
std::unique_ptr<nlohmann::ordered_json> g_nlohmann;
std::unique_ptr<boost::property_tree::ptree> g_ptree;
std::unique_ptr<simdjson::padded_string> g_simdjson_text;
std::unique_ptr<bench::od::parser> g_simdjson_parser;

void load_pdev(const std::string& path, LOADED& out) {
  const std::filesystem::path file(path);
  g_tree = read_dag_from_pdb(file.stem().string(), file.parent_path().filename().string());
  if (g_tree == nullptr) out.error = "read_dag_from_pdb answered null (see the message above)";
}

void load_simdjson(const std::string& path, LOADED& out) {
  g_simdjson_text = std::make_unique<simdjson::padded_string>();
  if (simdjson::padded_string::load(path).get(*g_simdjson_text)) {
    out.error = "simdjson cannot read " + path;
    return;
  }
  g_simdjson_parser = std::make_unique<bench::od::parser>();
  if (const simdjson::error_code err = bench::walk_document(*g_simdjson_parser, *g_simdjson_text, out.digest))
    out.error = std::string("simdjson: ") + simdjson::error_message(err);
}

void load_rapidjson(const std::string& path, LOADED& out) {
  g_rapidjson_text = bench::read_file_bytes(path);
  g_rapidjson = std::make_unique<rapidjson::Document>();
  g_rapidjson->ParseInsitu(g_rapidjson_text.data());
  if (g_rapidjson->HasParseError()) out.error = "rapidjson: parse error";
}

void load_nlohmann(const std::string& path, LOADED&) {
  const std::vector<char> text = bench::read_file_bytes(path);
  g_nlohmann = std::make_unique<nlohmann::ordered_json>(
      nlohmann::ordered_json::parse(text.data(), text.data() + text.size() - 1));
}

void load_ptree(const std::string& path, LOADED&) {
  g_ptree = std::make_unique<boost::property_tree::ptree>();
  boost::property_tree::read_json(path, *g_ptree);
}

// The digest of a result that was not walked while loading.
void digest_result(const std::string& method, LOADED& out) {
  if (method == "pdev") {
    bench::digest_tree(g_tree->get_root(), out.digest);
    out.tree_bytes = g_tree->get_memory_bytes();
  } else if (method == "rapidjson_insitu") {
    bench::digest_rapidjson(*g_rapidjson, out.digest);
  } else if (method == "nlohmann_ordered") {
    bench::digest_nlohmann(*g_nlohmann, out.digest);
  } else if (method == "ptree") {
    bench::digest_ptree(*g_ptree, out.digest);
    out.typed = false;
  }
}

const METHOD METHODS[] = {{"pdev", load_pdev},
                          {"simdjson_ondemand", load_simdjson},
                          {"rapidjson_insitu", load_rapidjson},
                          {"nlohmann_ordered", load_nlohmann},
                          {"ptree", load_ptree}};

int run(const METHOD& method, const std::string& path, bool checked) {
  const std::size_t bytes = std::filesystem::file_size(path);
  if (method.load == load_pdev) {
    utn_open_device_database(std::filesystem::path(path).parent_path().parent_path().string());
  }
  LOADED loaded;
  const long rss_before = current_rss_kib();
  double seconds = 0;
  {
    bench::PROFILED_REGION profiled;
    const double start = now_seconds();
    method.load(path, loaded);
    seconds = now_seconds() - start;
  }
  const long peak = peak_rss_kib();
  if (loaded.error.empty()) digest_result(method.name, loaded);

  // The check, after every figure is taken.
  std::string difference = loaded.error;
  if (difference.empty() && checked) {
    std::vector<char> text = bench::read_file_bytes(path);
    rapidjson::Document reference;
    reference.ParseInsitu(text.data());
    bench::DIGEST want;
    bench::digest_rapidjson(reference, want);
    difference = bench::digest_difference(loaded.digest, want, loaded.typed);
  }
  const bool ok = difference.empty();
  if (!ok)
    std::fprintf(stderr, "BENCHMARK CHECK FAILED: %s on %s: %s\n", method.name, path.c_str(),
                 difference.c_str());
  std::printf(
      "{\"method\": \"%s\", \"bytes\": %zu, \"seconds\": %.9f, \"rss_before_kib\": %ld, \"peak_rss_kib\": "
      "%ld, "
      "\"peak_delta_kib\": %ld, \"tree_bytes\": %zu, \"nodes\": %llu, \"checked\": %s, \"ok\": %s}\n",
      method.name, bytes, seconds, rss_before, peak, peak > rss_before ? peak - rss_before : 0L,
      loaded.tree_bytes, static_cast<unsigned long long>(loaded.digest.nodes()), checked ? "true" : "false",
      ok ? "true" : "false");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool unchecked = argc == 4 && std::string(argv[3]) == "--unchecked";
  if (argc == 3 || unchecked) {
    for (const METHOD& method : METHODS) {
      if (method.name != std::string(argv[1])) continue;
      try {
        return run(method, argv[2], !unchecked);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "json_first_load_bench: %s\n", error.what());
        return 1;
      }
    }
  }
  std::fputs(
      "usage: json_first_load_bench pdev|simdjson_ondemand|rapidjson_insitu|nlohmann_ordered|ptree FILE\n",
      stderr);
  return 2;
}
