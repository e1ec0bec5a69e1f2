#include "tools/pdev/cli_errors.h"

#include <iostream>
#include <new>
#include <string>
#include <vector>

namespace {

// One line: a newline inside a message would start a line without "pdev:".
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void print_error(const std::string& line, const nlohmann::ordered_json& fields, bool json) {
  std::cerr << "pdev: " << one_line(line) << '\n';
  if (json) print_json({{"error", fields}});
}

nlohmann::ordered_json location_fields(const pdev::Location& location) {
  nlohmann::ordered_json fields;
  fields["file"] = location.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(location.file);
  fields["line"] = location.line > 0 ? nlohmann::ordered_json(location.line) : nlohmann::ordered_json();
  fields["column"] = location.column > 0 ? nlohmann::ordered_json(location.column) : nlohmann::ordered_json();
  fields["key_path"] = location.key_path;
  return fields;
}

// The long names of a command's options, with the global ones.
std::vector<std::string> option_names(const CLI::App& app, const CLI::App* command) {
  std::vector<std::string> names;
  for (const CLI::App* scope : {&app, command}) {
    if (scope == nullptr) continue;
    for (const CLI::Option* option : scope->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

}  // namespace

int report_command_line_error(const CLI::App& app, const CLI::ParseError& error, bool json) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  const CLI::App* command = given.empty() ? nullptr : given.front();
  const std::string who = command == nullptr ? "" : command->get_name() + ": ";
  nlohmann::ordered_json fields{{"type", "command_line"}};

  // An argument the parser did not take is the likely cause of whatever else
  // it reports (a misspelt option leaves a required one missing).
  std::vector<std::string> extras = app.remaining();
  if (command != nullptr) {
    const std::vector<std::string> own = command->remaining();
    extras.insert(extras.end(), own.begin(), own.end());
  }
  if (!extras.empty()) {
    const std::string& extra = extras.front();
    const bool is_option = extra.size() > 1 && extra[0] == '-';
    std::vector<std::string> choices;
    std::string line;
    if (is_option) {
      const std::string name = extra.substr(0, extra.find('='));
      choices = option_names(app, command);
      line = who + "unknown option " + name;
      fields["name"] = name;
    } else if (command == nullptr) {
      choices = command_names(app);
      line = "unknown command '" + extra + "'";
      fields["name"] = extra;
    } else {
      line = who + "unexpected argument '" + extra + "'";
      fields["name"] = extra;
    }
    const std::optional<std::string> closest =
        is_option ? pdev::closest_match(extra.substr(0, extra.find('=')), choices)
                  : pdev::closest_match(extra, choices);
    if (closest) line += "; did you mean " + *closest + "?";
    if (!is_option && command == nullptr) line += " (commands: " + joined(choices) + ")";
    fields["message"] = line;
    fields["choices"] = choices;
    fields["closest"] = closest ? nlohmann::ordered_json(*closest) : nlohmann::ordered_json();
    print_error(line, fields, json);
    return k_exit_usage;
  }
  std::string line;
  if (command == nullptr && error.get_name() == "RequiredError") {
    line = "no command given (commands: " + joined(command_names(app)) + "; pdev --help)";
  } else {
    line = who + error.what();
  }
  fields["message"] = line;
  print_error(line, fields, json);
  return k_exit_usage;
}

int run_reporting_errors(const GLOBAL_OPTIONS& options, const std::function<int()>& command) {
  try {
    return command();
  } catch (const pdev::InputError& error) {
    nlohmann::ordered_json fields{
        {"type", "input"},      {"message", error.what()}, {"kind", pdev::to_identifier(error.kind())},
        {"name", error.name()}, {"scope", error.scope()},  {"choices", error.choices()}};
    fields["closest"] = error.closest() ? nlohmann::ordered_json(*error.closest()) : nlohmann::ordered_json();
    fields.update(location_fields(error.location()));
    print_error(error.what(), fields, options.json);
    return k_exit_usage;
  } catch (const pdev::DataError& error) {
    nlohmann::ordered_json fields{{"type", "data"}, {"message", error.what()}, {"reason", error.reason()}};
    fields.update(location_fields(error.location()));
    // The library's own text only when it is a sentence for people.
    if (error.library_text_is_sentence()) fields["library_text"] = error.library_text();
    std::string line = std::string("broken data: ") + error.what();
    if (options.debug && !error.library_text().empty() && !error.library_text_is_sentence()) {
      line += " [library: " + error.library_text() + "]";
    }
    print_error(line, fields, options.json);
    return k_exit_broken;
  } catch (const USAGE_ERROR& error) {
    print_error(error.what(), {{"type", "command_line"}, {"message", error.what()}}, options.json);
    return k_exit_usage;
  } catch (const pdev::UsageError& error) {
    print_error(error.what(), {{"type", "usage"}, {"message", error.what()}}, options.json);
    return k_exit_broken;
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    // The question-level library catches the library's stops; one that comes
    // this far stopped a command that asks the library directly.
    std::string line = "broken data: the library stopped on the data (pdev check says what is wrong)";
    if (options.debug) {
      line += " [library: " + error.text() + " at " + error.file() + ":" + std::to_string(error.line()) + "]";
    }
    print_error(line, {{"type", "data"}, {"message", line}}, options.json);
    return k_exit_broken;
  } catch (const std::bad_alloc&) {
    // Said without allocating more than the line: memory ran out while a
    // file was read or a question answered, which is no fault of the input.
    const std::string line = "out of memory";
    print_error(line, {{"type", "internal"}, {"message", line}}, options.json);
    return k_exit_broken;
  } catch (const std::exception& error) {
    std::string line = "an unexpected fault stopped the command";
    if (options.debug) line += std::string(" [") + error.what() + "]";
    print_error(line, {{"type", "internal"}, {"message", line}}, options.json);
    return k_exit_broken;
  }
}
