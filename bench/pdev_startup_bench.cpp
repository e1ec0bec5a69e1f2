// Start-up, measured in a fresh process (the store keeps every tree it read
// for the life of the process, so only a new process shows a first
// construction). bench/run_benchmarks.py runs each mode several times,
// alternating with its peer, and pairs the two of a round.
//
//   pdev_startup_bench construct DEVDB FAMILY
//       opens the database and constructs a PDEV_MANAGER for FAMILY (which
//       reads the key pins, the category names, and the SOM and MOS data
//       sets); prints the time taken
//   pdev_startup_bench construct-peer DEVDB FAMILY
//       reads and parses the same files with RapidJSON (each file read
//       once into one buffer, then Document::ParseInsitu)
//
// Each prints one JSON object on stdout. Checks: the manager has its SOM and
// MOS roots, and every file the peer parsed is an object; a failed check
// gives exit status 1.
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/file_bytes.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/pdev_manager.h"

namespace {

class STARTUP_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::PDEV_MANAGER;
  bool complete() const { return m_som_dag_root && m_mos_dag_root; }
};

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
    std::vector<char> text = bench::read_file_bytes(path);
    rapidjson::Document document;
    document.ParseInsitu(text.data());
    ok = ok && !document.HasParseError() && document.IsObject();
    if (ok) members += document.MemberCount();
  }
  const double seconds = now_seconds() - start;
  std::printf("{\"mode\": \"construct-peer\", \"seconds\": %.9f, \"ok\": %s, \"top_members\": %zu}\n",
              seconds, ok ? "true" : "false", members);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: pdev_startup_bench construct|construct-peer DEVDB FAMILY\n";
  if (argc < 3) {
    std::fputs(usage.c_str(), stderr);
    return 2;
  }
  const std::string mode = argv[1];
  try {
    if ((mode == "construct" || mode == "construct-peer") && argc == 4) {
      return mode == "construct" ? construct(argv[2], argv[3]) : construct_peer(argv[2], argv[3]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pdev_startup_bench: %s\n", error.what());
    return 1;
  }
  std::fputs(usage.c_str(), stderr);
  return 2;
}
