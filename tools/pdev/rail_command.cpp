// pdev rail: the die rail and regulator flag behind a power-management rail
// of a supply tree, and whether the rail is instance based.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pdev/commands.h"
#include "tools/pdev/tool_manager.h"

namespace {

struct RAIL_OPTIONS {
  std::string supply_file;
  std::string rail;
  std::string path;  // A/B/C
  bool first_branch = false;
  std::string die = "ANY_DIE";
  std::string topcell = "ANY_TOPCELL";
  std::string pm = "ANY_PM";
};

int run_rail(const GLOBAL_OPTIONS& global, const RAIL_OPTIONS& options) {
  // The manager's data sets name the die rails that supply trees refer to.
  TOOL_MANAGER manager(global.family);
  const std::string text = read_text_file(options.supply_file, "supply tree");
  std::unique_ptr<UTN_MICRO_TNODES_DAG> supply;
  try {
    supply = utn_dag_from_json(text);
  } catch (const std::invalid_argument& error) {
    throw USAGE_ERROR(options.supply_file + ": " + error.what());
  }
  const UTN_MICRO_TNODES_ENUM rail = require_key(options.rail, "power-management rail");
  std::vector<UTN_MICRO_TNODES_ENUM> path;
  std::stringstream steps(options.path);
  for (std::string step; std::getline(steps, step, '/');) {
    if (!step.empty()) path.push_back(require_key(step, "instance"));
  }

  // The cache key parts only name the answer; the supply tree decides it.
  const bool instance_based = manager.is_pm_rail_instance_based(
      utn_intern_utn_micro_tnodes_enum(options.die), utn_intern_utn_micro_tnodes_enum(options.topcell),
      utn_intern_utn_micro_tnodes_enum(options.pm), rail, supply->get_root());
  if (instance_based && path.empty() && !options.first_branch) {
    throw USAGE_ERROR("rail " + options.rail +
                      " is instance based: name the instance path with --path A/B or pass "
                      "--first-branch");
  }
  bool regulator = false, followed = false;
  const auto die_rail =
      manager.get_die_bump_rail(rail, supply->get_root(), path, regulator, followed, options.first_branch);
  if (global.json) {
    print_json({{"rail", options.rail},
                {"die_rail", die_rail.second},
                {"regulator", regulator},
                {"instance_based", instance_based},
                {"instance_path_followed", followed}});
    return k_exit_ok;
  }
  std::printf("%s\n  %-22s %s\n  %-22s %s\n  %-22s %s\n  %-22s %s\n", options.rail.c_str(), "die rail",
              die_rail.second.c_str(), "regulator", regulator ? "yes" : "no", "instance based",
              instance_based ? "yes" : "no", "instance path followed", followed ? "yes" : "no");
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_rail_command(CLI::App& app) {
  auto options = std::make_shared<RAIL_OPTIONS>();
  CLI::App* command =
      app.add_subcommand("rail", "The die rail behind a power-management rail of a supply tree");
  command->add_option("--supply", options->supply_file, "Supply tree file (JSON)")->required();
  command->add_option("--rail", options->rail, "Power-management rail")->required();
  command->add_option("--path", options->path,
                      "Instance path to the PM below the top of the instance tree, A/B/C");
  command->add_flag("--first-branch", options->first_branch, "Descend the instance tree by first branches");
  command->add_option("--die", options->die, "Die of the rail (names the cached answer)")
      ->capture_default_str();
  command->add_option("--topcell", options->topcell, "Topcell of the rail (names the cached answer)")
      ->capture_default_str();
  command->add_option("--pm", options->pm, "Power manager of the rail (names the cached answer)")
      ->capture_default_str();
  return [command, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    return run_rail(global, *options);
  };
}
