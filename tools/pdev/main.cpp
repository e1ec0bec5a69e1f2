// pdev: the command-line program over the power-device manager.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "power/interfaces/msg.h"
#include "power/interfaces/utn_dag.h"
#include "tools/pdev/tool_manager.h"

namespace {

// An internal error of the library, turned into an exception so that the
// tool can say what broke and exit cleanly.
struct INTERNAL_ERROR : std::runtime_error {
  INTERNAL_ERROR(const std::string& text, const std::string& file, int line)
      : std::runtime_error(text + " (" + file + ":" + std::to_string(line) + ")") {}
};

// The sample database installed beside the tool: <bin>/../share/pdev/devdb.
std::string default_database() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/pdev/devdb";
  return (exe.parent_path().parent_path() / "share" / "pdev" / "devdb").string();
}

struct OPTIONS {
  std::string db = default_database();
  std::string family = "helix";
  bool debug = false;
  bool json = false;
};

std::size_t child_count(UTN_DAG_NODE node, UTN_MICRO_TNODES_ENUM key) {
  return node.get_child(key).get_children().size();
}

// Opens the database, builds a manager for the family and says what it read.
int run_demo(const OPTIONS& options) {
  TOOL_MANAGER manager(options.family);
  const std::size_t som_dies = child_count(manager.som_root(), UTN_MICRO_TNODES_SOM);
  const std::size_t mos_devices =
      manager.mos_root()
          .move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_DEVICES})
          .get_children()
          .size();
  if (options.json) {
    nlohmann::ordered_json out;
    out["database"] = utn_get_device_database_root();
    out["family"] = options.family;
    out["som_dies"] = som_dies;
    out["mos_devices"] = mos_devices;
    std::cout << out.dump(2) << '\n';
  } else {
    std::cout << "database  " << utn_get_device_database_root() << '\n'
              << "family    " << options.family << '\n'
              << "SOM data  ddb_" << options.family << "_som_pwr: " << som_dies << " die(s)\n"
              << "MOS data  ddb_" << options.family << "_mos_pwr: " << mos_devices << " device(s)\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"pdev: answers power-device questions from a device database"};
  app.set_version_flag("--version", std::string("pdev ") + PDEV_VERSION);
  app.require_subcommand(1);
  OPTIONS options;
  app.add_option("--db", options.db, "Device database folder (default: the bundled sample database)");
  app.add_option("--family", options.family, "Device family")->capture_default_str();
  app.add_flag("--debug", options.debug, "Show the library's debug lines on stderr");
  app.add_flag("--json", options.json, "Machine-readable output");
  CLI::App* demo =
      app.add_subcommand("demo", "Open the database, build a manager for the family, say what it read");
  CLI11_PARSE(app, argc, argv);

  if (options.debug) msg_set_debug_level(MSG_D_LEVEL_2);
  MSG_INTERNAL_ERROR::set_handler([](const std::string& text, const std::string&, const std::string& file,
                                     int line) { throw INTERNAL_ERROR(text, file, line); });
  try {
    utn_open_device_database(options.db);
    if (*demo) return run_demo(options);
  } catch (const INTERNAL_ERROR& error) {
    std::cerr << "pdev: internal error: " << error.what() << '\n';
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "pdev: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
