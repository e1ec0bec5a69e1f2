// The pdev commands. Each registers its subcommand on the application and,
// when `build` asks for it, its options, and answers a runner (an empty one
// without options); main runs every runner after parsing, and the one whose
// subcommand was given answers the tool's exit code (the others answer -1).
// A runner reports failures by throwing: the question-level library's
// InputError (exit 2) and DataError (exit 1), or USAGE_ERROR (exit 2); main
// prints them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "tools/pdev/completion.h"
#include "tools/pdev/tool_common.h"

using COMMAND_RUNNER = std::function<int(const GLOBAL_OPTIONS&)>;

// How much of each command main builds. Setting up the commands took a good
// part of a short run, so a line that names a command gets that command
// alone, with its options; a line that names none (the tool's help), or
// `all`, gets every command, each with its options only under `all` (as
// `pdev help COMMAND` needs; a bare name and description are all that the
// tool's help needs). main parses again with `all` when a line fails.
struct COMMAND_BUILD {
  std::string given;  // the command the line names ("" for none)
  bool all = false;

  // Registers the command on `app` when the line needs it.
  CLI::App* add(CLI::App& app, const std::string& name, const std::string& description) const {
    return all || given.empty() || name == given ? app.add_subcommand(name, description) : nullptr;
  }
  // Whether `command` (nullptr when not registered) gets its options.
  bool full(const CLI::App* command) const {
    return command != nullptr && (all || command->get_name() == given);
  }
};

// The required --device of a question about a device's VID or MOS data.
inline void add_device_option(CLI::App* command, std::string& device) {
  complete_as(command->add_option("--device", device, "Device (product zNumber)")->required(),
              ValueKind::device);
}

// The required --speed-grade and --power-model of a question about a
// device's VID, MOS or SOM data.
inline void add_grade_options(CLI::App* command, std::string& speed_grade, std::string& power_model) {
  complete_as(command->add_option("--speed-grade", speed_grade, "Speed grade")->required(),
              ValueKind::speed_grade);
  complete_as(command->add_option("--power-model", power_model, "Power model")->required(),
              ValueKind::power_model);
}

COMMAND_RUNNER add_check_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_list_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_category_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_tree_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_model_names_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_vid_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_savings_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_som_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_mos_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_rail_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_tjmax_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_lifespan_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_report_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_diff_command(CLI::App& app, const COMMAND_BUILD& build);
COMMAND_RUNNER add_help_command(CLI::App& app, const COMMAND_BUILD& build);
