// pdev check: validates a family of the database (tools/pdev/check).
//
// Exit codes: 0 sound (warnings allowed unless --strict), 1 broken (any
// error, a syntax error included), 2 misuse of the command line.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pdev/errors.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tools/pdev/check/check.h"
#include "tools/pdev/check/report.h"
#include "tools/pdev/commands.h"

namespace {

struct CHECK_COMMAND_OPTIONS {
  bool strict = false;
  bool color = false;
  std::size_t max_errors = 0;
  std::string format = "text";  // one of k_formats
};

// The values of --format, offered by the completion and checked as the line is read.
constexpr const char* k_formats[] = {"text", "json", "github", "sarif"};

// Colors on a terminal unless NO_COLOR is set (to anything but ""), or
// wherever --color asks for them.
bool use_color(bool forced) {
  if (forced) return true;
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && *no_color != '\0') return false;
  return isatty(STDOUT_FILENO) != 0;
}

int run_check_command(const GLOBAL_OPTIONS& global, const CHECK_COMMAND_OPTIONS& options) {
  // --json is the tool's JSON output, which the other machine formats are not.
  if (global.json && (options.format == "github" || options.format == "sarif")) {
    throw USAGE_ERROR("check: --json and --format " + options.format +
                      " are two different outputs: give one");
  }
  require_database_folders(global.db, global.family);
  // Progress on a terminal only, on one line that each stage overwrites and
  // the report's first line replaces; a pipe or a file gets none.
  const bool show_progress = !global.json && options.format == "text" && ::isatty(STDERR_FILENO) == 1;
  const auto progress = [](const std::string& what) {
    std::cerr << "\r\033[K"
              << "pdev check: " << what << std::flush;
  };
  const pdev_check::CHECK_RESULT result = pdev_check::run_check(
      {global.db, global.family}, show_progress ? progress : std::function<void(const std::string&)>());
  if (show_progress) std::cerr << "\r\033[K" << std::flush;
  const pdev_check::REPORT_OPTIONS report{use_color(options.color), options.strict, options.max_errors};
  if (global.json || options.format == "json") {
    print_json(pdev_check::json_report(result, report));
  } else if (options.format == "github") {
    pdev_check::print_github_report(std::cout, result, report);
  } else if (options.format == "sarif") {
    print_json(pdev_check::sarif_report(result, report, PDEV_VERSION));
  } else {
    pdev_check::print_text_report(std::cout, result, report);
  }
  return pdev_check::is_sound(result, report) ? k_exit_ok : k_exit_broken;
}

}  // namespace

COMMAND_RUNNER add_check_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<CHECK_COMMAND_OPTIONS>();
  CLI::App* command = build.add(app, "check",
                                "Validate a family: the shape of every file, the rules across "
                                "files, and every question its data support");
  if (!build.full(command)) return {};
  command->add_flag("--strict", options->strict, "Count warnings as errors (exit code 1)");
  command->add_flag("--color", options->color, "Color the findings even when not on a terminal");
  command
      ->add_option("--max-errors", options->max_errors,
                   "Show the findings up to this many errors, then how many more there are (0: all)")
      ->check(count_value("a number of errors"));
  choose_from(
      command->add_option("--format", options->format,
                          "Findings as text (for people), json (as --json), github (workflow annotations) or "
                          "sarif (a SARIF 2.1.0 log for code scanning)"),
      std::vector<std::string>(std::begin(k_formats), std::end(k_formats)))
      ->capture_default_str();
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_check_command(global, *options);
  };
}
