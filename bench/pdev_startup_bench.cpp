// Start-up and peak memory, each measured in a fresh process (the store
// keeps every tree it read for the life of the process, so only a new
// process shows a first construction). bench/run_benchmarks.py runs each
// mode several times, alternating with its peer, and takes medians.
//
//   pdev_startup_bench construct DEVDB FAMILY
//       opens the database and constructs a PDEV_MANAGER for FAMILY (which
//       reads the key pins, the category names, and the SOM and MOS data
//       sets); prints the time taken
//   pdev_startup_bench construct-peer DEVDB FAMILY
//       reads and parses the same files with RapidJSON (Document::Parse)
//   pdev_startup_bench rss FILE
//       loads the JSON file FILE through the loader and keeps the tree;
//       prints the process's peak resident set (getrusage ru_maxrss), and
//       before the load
//   pdev_startup_bench rss-peer FILE
//       the same with a RapidJSON Document (Parse from the file's bytes)
//
// Each prints one JSON object on stdout. Checks: the manager has its SOM and
// MOS roots, and the loaded tree's node count is one more than the members
// of the file (its ':' characters; the generated data has none in texts);
// a failed check gives exit status 1.
#include <rapidjson/document.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"
#include "power/platform/utn/utn_json_loader.h"

namespace {

class STARTUP_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::PDEV_MANAGER;
  bool complete() const { return m_som_dag_root && m_mos_dag_root; }
};

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Members in a file of the generated data: one ':' per member.
std::size_t members_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::size_t colons = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    for (std::streamsize i = 0; i < in.gcount(); ++i) colons += chunk[static_cast<std::size_t>(i)] == ':';
  }
  return colons;
}

std::vector<std::string> family_files(const std::string& root, const std::string& family) {
  std::vector<std::string> files = {root + "/hier_categories.json"};
  if (std::ifstream(root + "/keys.json")) files.push_back(root + "/keys.json");
  files.push_back(root + "/" + family + "/ddb_" + family + "_som_pwr.json");
  files.push_back(root + "/" + family + "/ddb_" + family + "_mos_pwr.json");
  return files;
}

int construct(const std::string& root, const std::string& family) {
  const double start = now_seconds();
  utn_open_device_database(root);
  STARTUP_MANAGER manager(family);
  const double seconds = now_seconds() - start;
  std::printf("{\"mode\": \"construct\", \"seconds\": %.9f, \"ok\": %s}\n", seconds,
              manager.complete() ? "true" : "false");
  return manager.complete() ? 0 : 1;
}

int construct_peer(const std::string& root, const std::string& family) {
  const double start = now_seconds();
  std::size_t members = 0;
  bool ok = true;
  for (const std::string& path : family_files(root, family)) {
    const std::string text = read_file(path);
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    ok = ok && !document.HasParseError() && document.IsObject();
    if (ok) members += document.MemberCount();
  }
  const double seconds = now_seconds() - start;
  std::printf("{\"mode\": \"construct-peer\", \"seconds\": %.9f, \"ok\": %s, \"top_members\": %zu}\n",
              seconds, ok ? "true" : "false", members);
  return ok ? 0 : 1;
}

int rss(const std::string& path, bool peer) {
  const long before = max_rss_kib();
  std::size_t nodes = 0;
  std::size_t tree_bytes = 0;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  std::unique_ptr<rapidjson::Document> document;
  if (peer) {
    const std::string text = read_file(path);
    document = std::make_unique<rapidjson::Document>();
    document->Parse(text.data(), text.size());
    if (document->HasParseError()) return 1;
    // Members of every object, counted by a walk.
    std::vector<const rapidjson::Value*> stack = {document.get()};
    nodes = 1;
    while (!stack.empty()) {
      const rapidjson::Value* value = stack.back();
      stack.pop_back();
      if (!value->IsObject()) continue;
      for (auto member = value->MemberBegin(); member != value->MemberEnd(); ++member) {
        ++nodes;
        stack.push_back(&member->value);
      }
    }
  } else {
    std::string error;
    tree = utn_load_json_file(path, &error);
    if (!tree) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    nodes = tree->get_node_count();
    tree_bytes = tree->get_memory_bytes();
  }
  const long peak = max_rss_kib();
  const std::size_t expected = members_of(path) + 1;
  const bool ok = nodes == expected;
  std::printf(
      "{\"mode\": \"%s\", \"max_rss_kib\": %ld, \"rss_before_kib\": %ld, \"nodes\": %zu, \"expected_nodes\": "
      "%zu, "
      "\"tree_bytes\": %zu, \"ok\": %s}\n",
      peer ? "rss-peer" : "rss", peak, before, nodes, expected, tree_bytes, ok ? "true" : "false");
  if (!ok) std::fprintf(stderr, "BENCHMARK CHECK FAILED: %zu nodes, expected %zu\n", nodes, expected);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage =
      "usage: pdev_startup_bench construct|construct-peer DEVDB FAMILY | rss|rss-peer FILE\n";
  if (argc < 3) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const std::string mode = argv[1];
  try {
    if ((mode == "construct" || mode == "construct-peer") && argc == 4) {
      return mode == "construct" ? construct(argv[2], argv[3]) : construct_peer(argv[2], argv[3]);
    }
    if ((mode == "rss" || mode == "rss-peer") && argc == 3) return rss(argv[2], mode == "rss-peer");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdev_startup_bench: %s\n", error.what());
    return 1;
  }
  std::fputs(usage.c_str(), stderr);
  return 2;
}
