#include "tools/pdev/cli_errors.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pdev/check/report.h"
#include "tools/pdev/data_fault_finding.h"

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

// `word` as one word of a shell command line: quoted when it holds anything
// but letters, digits and -_./+:=,
std::string shell_word(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("-_./+:=,").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// After a data error's line: the check's finding for the fault, when the
// check finds one, and the command that lists every fault.
void print_check_hint(const GLOBAL_OPTIONS& options, const std::optional<DataFaultFinding>& checked) {
  if (checked) pdev_check::print_text_finding(std::cerr, checked->database, checked->finding, {});
  std::cerr << "  run `pdev check --db " << shell_word(options.db) << " --family "
            << shell_word(checked ? checked->family : options.family) << "` for every fault of the family\n";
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

// The option of `app` or `command` named `name` ("--db"), or null.
const CLI::Option* option_named(const CLI::App& app, const CLI::App* command, const std::string& name) {
  for (const CLI::App* scope : {command, &app}) {
    if (scope == nullptr) continue;
    if (const CLI::Option* option = scope->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// What is wrong with the values of the options on the line, in pdev's words:
// an option that takes a value given without one, or one that takes one
// value given twice; empty when neither is.
std::string option_value_fault(const CLI::App& app, const CLI::App* command,
                               const std::vector<std::string>& args) {
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) != 0) continue;
    const std::string name = word.substr(0, word.find('='));
    const CLI::Option* option = option_named(app, command, name);
    if (option == nullptr || option->get_expected_min() == 0) continue;
    const bool inline_value = word.find('=') != std::string::npos;
    const bool own = command != nullptr && command->get_option_no_throw(name) == option;
    const std::string who = own ? command->get_name() + ": " : "";
    if (!inline_value && (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0))
      return who + name + " needs a value (pdev " + (own ? command->get_name() + " " : "") + "--help)";
    if (option->get_expected_max() == 1 && std::find(seen.begin(), seen.end(), name) != seen.end())
      return who + name + " is given twice; it takes one value";
    seen.push_back(name);
  }
  return "";
}

}  // namespace

int report_command_line_error(const CLI::App& app, const CLI::ParseError& error, bool json,
                              const std::vector<std::string>& args) {
  const std::vector<CLI::App*> given = app.get_subcommands();
  const CLI::App* command = given.empty() ? nullptr : given.front();
  // A word before the command is the tool's own, not the command's.
  const auto before_command = [&](const std::string& word) {
    if (command == nullptr) return true;
    const auto at = std::find(args.begin(), args.end(), word);
    const auto named = std::find(args.begin(), args.end(), command->get_name());
    return at < named;
  };
  std::string who = command == nullptr ? "" : command->get_name() + ": ";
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
      if (before_command(extra)) who.clear();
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
  const std::string value_fault = option_value_fault(app, command, args);
  if (command == nullptr && error.get_name() == "RequiredError") {
    line = "no command given (commands: " + joined(command_names(app)) + "; pdev --help)";
  } else if (!value_fault.empty()) {
    line = value_fault;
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
    // The check's finding for the same fault, placed as the check places it.
    const std::optional<DataFaultFinding> checked =
        data_fault_finding(options.db, options.family, error.location());
    if (checked) fields["finding"] = pdev_check::json_finding(checked->finding);
    print_error(line, fields, options.json);
    print_check_hint(options, checked);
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
    const std::string reason = "the library stopped on the data";
    std::string line = "broken data: " + reason;
    if (options.debug) {
      line += " [library: " + error.text() + " at " + error.file() + ":" + std::to_string(error.line()) + "]";
    }
    nlohmann::ordered_json fields{{"type", "data"}, {"message", line}, {"reason", reason}};
    fields.update(location_fields({}));
    const std::optional<DataFaultFinding> checked = data_fault_finding(options.db, options.family, {});
    if (checked) fields["finding"] = pdev_check::json_finding(checked->finding);
    print_error(line, fields, options.json);
    print_check_hint(options, checked);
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
