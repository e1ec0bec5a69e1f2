// pdev help [COMMAND]: the help of the tool, or of one command, as --help
// prints it.
#include <iostream>

#include "tools/pdev/commands.h"

namespace {

const CLI::App* command_named(const CLI::App& app, const std::string& name) {
  for (const CLI::App* each : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (each->get_name() == name) return each;
  }
  return nullptr;
}

}  // namespace

COMMAND_RUNNER add_help_command(CLI::App& app, const COMMAND_BUILD& build) {
  CLI::App* command = build.add(app, "help", "Show the help of the tool, or of a command");
  if (!build.full(command)) return {};
  auto name = std::make_shared<std::string>();
  CLI::Option* argument = complete_as(command->add_option("command", *name, "The command whose help to show"),
                                      ValueKind::command);
  // Checked as the line is read, so that a name that is no command stands
  // before any word after it in what is reported.
  argument->check(CLI::Validator(
      [&app, argument](std::string& given) -> std::string {
        if (command_named(app, given) != nullptr) return "";
        return pdev::InputError(pdev::InputKind::value, given, "", fixed_choices(app, argument), std::nullopt,
                                "'" + given + "' is not a command of pdev")
            .what();
      },
      ""));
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
    return show(command_named(app, *name)->help(app.get_name()));
  };
}
