// pdev help [COMMAND]: the help of the tool, or of one command, as --help
// prints it.
#include <iostream>

#include "tools/pdev/commands.h"

COMMAND_RUNNER add_help_command(CLI::App& app, const COMMAND_BUILD& build) {
  CLI::App* command = build.add(app, "help", "Show the help of the tool, or of a command");
  if (!build.full(command)) return {};
  auto name = std::make_shared<std::string>();
  command->add_option("command", *name, "The command whose help to show");
  return [&app, command, name](const GLOBAL_OPTIONS& global) {
    if (!*command) return -1;
    const auto show = [&](const std::string& text) {
      if (global.json) {
        print_json({{"command", name->empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(*name)},
                    {"help", text}});
      } else {
        std::cout << text;
      }
      return k_exit_ok;
    };
    // The formatter itself: App::help() would show the help of the command
    // given on the line, which is this one.
    if (name->empty()) {
      return show(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
    }
    std::vector<std::string> names;
    for (const CLI::App* each : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (each->get_name() == *name) {
        return show(each->help(app.get_name()));
      }
      if (each != command) names.push_back(each->get_name());
    }
    throw pdev::InputError(pdev::InputKind::value, *name, "", names, std::nullopt,
                           "'" + *name + "' is not a command of pdev");
  };
}
