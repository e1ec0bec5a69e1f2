// pdev: the command-line program over the power-device manager.
//
// Exit codes: 0 success; 1 broken data (the library's own text, the data file
// and the check); 2 bad input (an unknown flag, a missing file, a name that
// is no key, a family the database lacks).
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "power/interfaces/msg.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tools/pdev/commands.h"

namespace {

// The sample database installed beside the tool: <bin>/../share/pdev/devdb.
std::string default_database() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/pdev/devdb";
  return (exe.parent_path().parent_path() / "share" / "pdev" / "devdb").string();
}

void open_family(const GLOBAL_OPTIONS& options) {
  std::error_code ec;
  if (!std::filesystem::is_directory(options.db, ec)) {
    throw USAGE_ERROR("device database root '" + options.db + "' is not a directory");
  }
  if (!utn_is_valid_data_name(options.family) ||
      !std::filesystem::is_directory(std::filesystem::path(options.db) / options.family, ec)) {
    throw USAGE_ERROR("the database " + options.db + " has no family '" + options.family + "'");
  }
  try {
    utn_open_device_database(options.db);
  } catch (const UTN_LOAD_EXCEPTION&) {
    throw;  // broken data in keys.json or hier_categories.json
  } catch (const std::runtime_error& error) {
    throw USAGE_ERROR(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"pdev: power-device answers from a device database"};
  app.set_version_flag("--version", std::string("pdev ") + PDEV_VERSION);
  app.require_subcommand(1);
  GLOBAL_OPTIONS options;
  options.db = default_database();
  app.add_option("--db", options.db, "Device database folder (default: the bundled sample database)");
  app.add_option("--family", options.family, "Device family")->capture_default_str();
  app.add_flag("--debug", options.debug, "Show the library's debug lines on stderr");
  app.add_flag("--json", options.json, "Machine-readable output");
  const std::vector<COMMAND_RUNNER> commands = {add_check_command(app),   add_category_command(app),
                                                add_tree_command(app),    add_vid_command(app),
                                                add_scalers_command(app), add_rail_command(app)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? k_exit_ok : k_exit_usage;
  }

  if (options.debug) msg_set_debug_level(MSG_D_LEVEL_2);
  MSG_INTERNAL_ERROR::set_handler([](const std::string& text, const std::string&, const std::string& file,
                                     int line) { throw INTERNAL_ERROR(text, file, line); });
  try {
    try {
      open_family(options);
    } catch (const UTN_LOAD_EXCEPTION& error) {
      // check reports a broken keys.json or hier_categories.json among its
      // findings; every other command stops on it as on any broken data.
      if (!app.got_subcommand("check")) {
        std::cerr << "pdev: broken data: " << error.what() << '\n';
        return k_exit_broken;
      }
    }
    for (const COMMAND_RUNNER& command : commands) {
      const int code = command(options);
      if (code >= 0) return code;
    }
  } catch (const USAGE_ERROR& error) {
    std::cerr << "pdev: " << error.what() << '\n';
    return k_exit_usage;
  } catch (const INTERNAL_ERROR& error) {
    std::cerr << "pdev: broken data: " << error.text << "\n  check: " << error.where() << '\n';
    return k_exit_broken;
  } catch (const std::exception& error) {
    std::cerr << "pdev: " << error.what() << '\n';
    return k_exit_broken;
  }
  return k_exit_ok;
}
