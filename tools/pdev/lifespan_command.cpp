// pdev lifespan: the reliability lifespan the power estimate assumes.
#include <iostream>

#include "tools/pdev/commands.h"

COMMAND_RUNNER add_lifespan_command(CLI::App& app, const COMMAND_BUILD& build) {
  CLI::App* command = build.add(app, "lifespan", "The reliability lifespan the power estimate assumes");
  if (!build.full(command)) return {};
  return [command](const GLOBAL_OPTIONS& global) {
    // -1 tells the loop in main that this command was not the one on the line, so the next runner
    // is tried; a code of 0 or more ends that loop.
    if (!*command) return -1;
    const pdev::Lifespan lifespan = pdev::Family::reliability_lifespan();
    if (global.json) {
      print_json({{"key", lifespan.key}, {"years", lifespan.years}});
    } else {
      std::cout << lifespan.years << " years (" << lifespan.key << ")\n";
    }
    return k_exit_ok;
  };
}
