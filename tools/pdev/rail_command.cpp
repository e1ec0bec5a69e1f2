// pdev rail: the die rail and regulator behind a power-management rail of a
// supply tree, and whether the rail is instance based.
#include <cstdio>
#include <memory>

#include "tools/pdev/commands.h"

namespace {

// Either device or supply_file says which supply tree to read; the parser refuses both together,
// and the runner refuses neither.
struct RAIL_OPTIONS {
  std::string device;
  std::string supply_file;
  std::string rail;
  std::string path;  // A/B/C
  bool first_branch = false;
};

int run_rail(const GLOBAL_OPTIONS& global, const RAIL_OPTIONS& options) {
  pdev::InstanceRoute route;
  route.first_branch = options.first_branch;
  // Only one of path and first_branch can be set, as the options exclude each other. Without
  // either, the route goes to the library with no steps given by the user.
  route.path = pdev::path_steps(options.path);
  const pdev::Family& family = tool_family(global);
  // With a device the family finds the supply tree itself; with a file the tree is read here and
  // handed over. The family is needed in both cases.
  const pdev::RailAnswer answer =
      options.supply_file.empty()
          ? family.rail(options.device, options.rail, route)
          : family.rail(tree_option(options.supply_file, "the supply tree"), options.rail, route);
  if (global.json) {
    // The supply field tells the two sources apart: "device " and the name, or the file just as it
    // was given, which is "-" for standard input.
    print_json({{"rail", answer.rail},
                {"supply", options.supply_file.empty() ? "device " + options.device : options.supply_file},
                {"die_rail", answer.die_rail},
                {"regulator", answer.regulator},
                {"instance_based", answer.instance_based},
                {"instance_path_followed", answer.instance_path_followed}});
    return k_exit_ok;
  }
  // 22 columns is the length of the longest label, "instance path followed", so a longer one would
  // need all the widths raised.
  std::printf("%s\n  %-22s %s\n  %-22s %s\n  %-22s %s\n  %-22s %s\n", answer.rail.c_str(), "die rail",
              answer.die_rail.c_str(), "regulator", answer.regulator ? "yes" : "no", "instance based",
              answer.instance_based ? "yes" : "no", "instance path followed",
              answer.instance_path_followed ? "yes" : "no");
  return k_exit_ok;
}

}  // namespace

COMMAND_RUNNER add_rail_command(CLI::App& app, const COMMAND_BUILD& build) {
  auto options = std::make_shared<RAIL_OPTIONS>();
  CLI::App* command = build.add(app, "rail", "The die rail behind a power-management rail of a supply tree");
  if (!build.full(command)) return {};
  CLI::Option* device =
      complete_as(command->add_option("--device", options->device,
                                      "Device whose supply tree to read (supply/<device>_supply.json)"),
                  ValueKind::device);
  CLI::Option* supply =
      complete_as(command->add_option("--supply", options->supply_file,
                                      "Supply tree file (JSON; - for standard input) instead"),
                  ValueKind::file);
  // Makes the parser refuse a line with both options. That neither was given is not covered by
  // this and is checked in the runner.
  device->excludes(supply);
  complete_as(command->add_option("--rail", options->rail, "Power-management rail")->required(),
              ValueKind::supply_rail);
  CLI::Option* path = complete_as(
      command->add_option("--path", options->path,
                          "Instance path to the rail's micro tree below the top of its instance tree, A/B/C"),
      ValueKind::instance_path);
  // Excludes --path because both say how to descend the instance tree.
  command->add_flag("--first-branch", options->first_branch, "Descend the instance tree by first branches")
      ->excludes(path);
  // The two option pointers belong to the CLI11 app. COMMAND_LINE holds the app and the runners
  // together, so when main throws away a command line and builds it anew, no runner is left with
  // pointers into the old one.
  return [command, device, supply, options](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    // Checked after the test above, so that this error cannot appear while another command is
    // being run.
    if (device->count() == 0 && supply->count() == 0) throw USAGE_ERROR("rail: give --device or --supply");
    return run_rail(global, *options);
  };
}
