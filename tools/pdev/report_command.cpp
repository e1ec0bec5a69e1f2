// pdev report: one self-contained HTML page about a family (its overview,
// category hierarchies, VID tables with plots, SOM and MOS factors, rails
// and the check's findings), written atomically.
//
// Exit codes: 0 the page is written; 1 it is written, but broken data kept
// the library from answering some section (each is named on stderr and shown
// in the page); 2 bad input (an output file that cannot be written).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "tools/pdev/check/check.h"
#include "tools/pdev/check/report.h"
#include "tools/pdev/commands.h"
#include "tools/pdev/page_file.h"
#include "tools/pdev/report/family_page.h"

namespace {

struct REPORT_OPTIONS {
  std::string output;  // "" for report-<family>.html, "-" for stdout
};

int run_report(const GLOBAL_OPTIONS& global, const REPORT_OPTIONS& options) {
  if (global.json && options.output == "-") {
    throw USAGE_ERROR("report: --json and --output - both write to standard output: give one");
  }
  const pdev::Family& family = tool_family(global);
  const std::string file = options.output.empty() ? "report-" + family.name() + ".html" : options.output;
  const pdev_check::CHECK_RESULT check = pdev_check::run_check({global.db, global.family});
  const pdev_report::FamilyPage page = pdev_report::family_page(family, check);
  if (file == "-") {
    std::cout << page.html << std::flush;
  } else {
    write_page_file("report", file, page.html);
  }
  for (const std::string& failure : page.failures)
    std::cerr << "pdev: report: broken data in " << failure << '\n';
  if (global.json) {
    print_json({{"family", family.name()},
                {"file", file},
                {"bytes", page.html.size()},
                {"check_sound", pdev_check::is_sound(check, {})},
                {"failures", page.failures}});
  } else if (file != "-") {
    std::cout << "wrote " << file << " (" << page.html.size() << " bytes)\n";
  }
  return page.failures.empty() ? k_exit_ok : k_exit_broken;
}

}  // namespace

COMMAND_RUNNER add_report_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<REPORT_OPTIONS>();
  CLI::App* command = build.add(
      app, "report",
      "One self-contained HTML page of the family: overview, categories, VID, SOM, MOS, rails, check");
  if (!build.full(command)) return {};
  complete_as(
      command->add_option("--output", options->output,
                          "The page's file (default: report-<family>.html here; - for standard output)"),
      ValueKind::file);
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_report(global, *options);
  };
}
