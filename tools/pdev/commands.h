// The pdev commands. Each registers its subcommand and options on the
// application and runs it; a run answers the tool's exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "tools/pdev/tool_common.h"

using COMMAND_RUNNER = std::function<int(const GLOBAL_OPTIONS&)>;

COMMAND_RUNNER add_check_command(CLI::App& app);
COMMAND_RUNNER add_category_command(CLI::App& app);
COMMAND_RUNNER add_tree_command(CLI::App& app);
COMMAND_RUNNER add_vid_command(CLI::App& app);
COMMAND_RUNNER add_scalers_command(CLI::App& app);
COMMAND_RUNNER add_rail_command(CLI::App& app);
