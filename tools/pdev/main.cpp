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
#include "tools/pdev/completion.h"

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

// The word of the line that names the command: the first that is neither
// an option nor the value of a global option (the tool itself takes no
// other word). Only a guess at what the parser will see: main parses again
// with every command built when it was wrong.
std::string given_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 || std::strcmp(argv[i], "--family") == 0) {
      ++i;
    } else if (argv[i][0] != '-') {
      return argv[i];
    }
  }
  return "";
}

// The command line: the global options, then the commands, as `build` asks.
struct COMMAND_LINE {
  CLI::App app{"pdev: power-device answers from a device database", "pdev"};
  std::vector<COMMAND_RUNNER> commands;

  COMMAND_LINE(GLOBAL_OPTIONS& options, const COMMAND_BUILD& build) {
    app.set_version_flag("--version", std::string("pdev ") + PDEV_VERSION, "Print the version and exit");
    app.fallthrough();
    app.require_subcommand(1);
    app.footer(
        "Global options may come before or after the command. Every command's help: pdev COMMAND --help.");
    complete_as(app.add_option("--db", options.db, "Device database folder (default: the sample database)"),
                ValueKind::folder);
    complete_as(app.add_option("--family", options.family, "Device family")->capture_default_str(),
                ValueKind::family);
    app.add_flag("--debug", options.debug, "Show the library's debug lines on stderr");
    app.add_flag("--json", options.json, "Machine-readable output");
    commands = {add_list_command(app, build),     add_category_command(app, build),
                add_tree_command(app, build),     add_model_names_command(app, build),
                add_vid_command(app, build),      add_savings_command(app, build),
                add_som_command(app, build),      add_mos_command(app, build),
                add_rail_command(app, build),     add_tjmax_command(app, build),
                add_lifespan_command(app, build), add_report_command(app, build),
                add_check_command(app, build),    add_diff_command(app, build),
                add_help_command(app, build)};
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Internal errors of the library throw, so that nothing aborts.
  MSG_INTERNAL_ERROR::set_throwing_handler();

  GLOBAL_OPTIONS options;
  options.db = default_database();
  const GLOBAL_OPTIONS defaults = options;
  COMMAND_BUILD build{given_command(argc, argv), false};
  // The help lists every command; the completion looks at them all.
  build.all = build.given == "help" || build.given == "__complete";
  // Kept to the end of the process and never destroyed: freeing the command
  // line's many small blocks would only delay the exit.
  static COMMAND_LINE* line = nullptr;
  line = new COMMAND_LINE(options, build);

  // The shell's completion asks `pdev __complete WORD...` for the candidates
  // of the last word; it is no command of the help.
  if (argc >= 2 && std::strcmp(argv[1], "__complete") == 0) {
    print_completion(line->app, options.db, std::vector<std::string>(argv + 2, argv + argc));
    return k_exit_ok;
  }

  const bool json = wants_json(argc, argv);
  for (;;) {
    bool parsed = false;
    try {
      line->app.parse(argc, argv);
      parsed = true;
    } catch (const CLI::CallForHelp& help) {
      return line->app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
      return line->app.exit(help);
    } catch (const CLI::CallForVersion& version) {
      return line->app.exit(version);
    } catch (const CLI::ParseError& error) {
      if (build.all) {
        return report_command_line_error(line->app, error, json,
                                         std::vector<std::string>(argv + 1, argv + argc));
      }
    }
    // Parsed, with the command given built: done. Otherwise the guess at
    // the command missed (or the line is wrong): again with every command
    // built, so that the parser, and any error it reports, sees them all.
    const std::vector<CLI::App*> given = line->app.get_subcommands();
    if (build.all || (parsed && given.size() == 1 && build.full(given.front()))) break;
    delete line;
    options = defaults;
    build.all = true;
    line = new COMMAND_LINE(options, build);
  }

  if (const int fault =
          report_option_value_fault(line->app, json, std::vector<std::string>(argv + 1, argv + argc));
      fault >= 0)
    return fault;
  route_debug_lines(options.debug);
  if (options.debug) msg_set_debug_level(MSG_D_LEVEL_2);
  return run_reporting_errors(options, [&] {
    // `pdev list families` asks for no family; check opens the database and
    // reads the family itself, to report all that is wrong (a broken keys.json
    // or hier_categories.json included); diff opens the two databases it is
    // given; every other command opens both.
    const std::string command = line->app.get_subcommands().front()->get_name();
    if (command == "help" || command == "diff") {
      // Help needs no database; diff ignores --db.
    } else {
      if (command != "check") tool_database(options);
      if (command != "list" && command != "check") tool_family(options);
    }
    for (const COMMAND_RUNNER& run : line->commands) {
      if (!run) continue;
      const int code = run(options);
      if (code >= 0) return code;
    }
    return k_exit_ok;
  });
}
