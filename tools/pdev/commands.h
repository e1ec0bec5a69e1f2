// The pdev commands. Each registers its subcommand and options on the
// application and answers a runner; main runs every runner after parsing,
// and the one whose subcommand was given answers the tool's exit code
// (the others answer -1). A runner reports failures by throwing: the
// question-level library's InputError (exit 2) and DataError (exit 1), or
// USAGE_ERROR (exit 2); main prints them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

#include "tools/pdev/tool_common.h"

using COMMAND_RUNNER = std::function<int(const GLOBAL_OPTIONS&)>;

COMMAND_RUNNER add_check_command(CLI::App& app);
COMMAND_RUNNER add_list_command(CLI::App& app);
COMMAND_RUNNER add_category_command(CLI::App& app);
COMMAND_RUNNER add_tree_command(CLI::App& app);
COMMAND_RUNNER add_model_names_command(CLI::App& app);
COMMAND_RUNNER add_vid_command(CLI::App& app);
COMMAND_RUNNER add_savings_command(CLI::App& app);
COMMAND_RUNNER add_som_command(CLI::App& app);
COMMAND_RUNNER add_mos_command(CLI::App& app);
COMMAND_RUNNER add_rail_command(CLI::App& app);
COMMAND_RUNNER add_tjmax_command(CLI::App& app);
COMMAND_RUNNER add_lifespan_command(CLI::App& app);
COMMAND_RUNNER add_diff_command(CLI::App& app);
COMMAND_RUNNER add_help_command(CLI::App& app);
