// pdev: the command-line program over the question-level library.
//
// Exit codes: 0 success; 1 broken data (the file, the key path and what is
// wrong); 2 bad input (an unknown command or option, a missing file, a name
// the family lacks, contradictory options). Every error line starts with
// "pdev:"; with --json the error is also written to stdout as a JSON object.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pdev/cli_errors.h"
#include "tools/pdev/commands.h"

namespace {

// The sample database beside the tool, <bin>/../share/pdev/devdb: installed,
// or in the build tree, where it is a link to the source's data/devdb.
std::string default_database() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "share/pdev/devdb";
  return (exe.parent_path().parent_path() / "share" / "pdev" / "devdb").string();
}

// Library debug lines on stderr with --debug; the store's own lines about a
// file it cannot read are left out otherwise, since the error says the same.
void route_debug_lines(bool debug) {
  msg_set_debug_sink([debug](const std::string& module, int level, const std::string& text) {
    if (debug && level <= MSG_D_LEVEL_2) std::cerr << module << ": " << text << '\n';
  });
}

bool wants_json(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Internal errors of the library throw, so that nothing aborts.
  MSG_INTERNAL_ERROR::set_throwing_handler();

  CLI::App app{"pdev: power-device answers from a device database", "pdev"};
  app.set_version_flag("--version", std::string("pdev ") + PDEV_VERSION, "Print the version and exit");
  app.fallthrough();
  app.require_subcommand(1);
  app.footer(
      "Global options may come before or after the command. Every command's help: pdev COMMAND --help.");
  GLOBAL_OPTIONS options;
  options.db = default_database();
  app.add_option("--db", options.db, "Device database folder (default: the sample database)");
  app.add_option("--family", options.family, "Device family")->capture_default_str();
  app.add_flag("--debug", options.debug, "Show the library's debug lines on stderr");
  app.add_flag("--json", options.json, "Machine-readable output");
  const std::vector<COMMAND_RUNNER> commands = {
      add_list_command(app),        add_category_command(app), add_tree_command(app),
      add_model_names_command(app), add_vid_command(app),      add_savings_command(app),
      add_som_command(app),         add_mos_command(app),      add_rail_command(app),
      add_tjmax_command(app),       add_lifespan_command(app), add_check_command(app),
      add_diff_command(app),        add_help_command(app)};

  const bool json = wants_json(argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    return report_command_line_error(app, error, json, std::vector<std::string>(argv + 1, argv + argc));
  }

  route_debug_lines(options.debug);
  if (options.debug) msg_set_debug_level(MSG_D_LEVEL_2);
  return run_reporting_errors(options, [&] {
    // `pdev list families` asks for no family; check opens the database and
    // reads the family itself, to report all that is wrong (a broken keys.json
    // or hier_categories.json included); diff opens the two databases it is
    // given; every other command opens both.
    const std::string command = app.get_subcommands().front()->get_name();
    if (command == "help" || command == "diff") {
      // Help needs no database; diff ignores --db.
    } else {
      if (command != "check") tool_database(options);
      if (command != "list" && command != "check") tool_family(options);
    }
    for (const COMMAND_RUNNER& run : commands) {
      const int code = run(options);
      if (code >= 0) return code;
    }
    return k_exit_ok;
  });
}
