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
#include "tools/pdev/completion.h"
#include "tools/pdev/data_fault_finding.h"

namespace {

// One line: a newline inside a message would start a line without "pdev:".
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Only the stderr line is flattened; `fields` is passed on as given, so a message in the JSON
// keeps its newlines.
void print_error(const std::string& line, const nlohmann::ordered_json& fields, bool json) {
  std::cerr << "pdev: " << one_line(line) << '\n';
  if (json) print_json({{"error", fields}});
}

// `word` as one word of a shell command line: quoted when it holds anything
// but letters, digits and -_./+:=,
std::string quoted_for_shell(const std::string& word) {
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
  std::cerr << "  run `pdev check --db " << quoted_for_shell(options.db) << " --family "
            << quoted_for_shell(checked ? checked->family : options.family)
            << "` for every fault of the family\n";
}

nlohmann::ordered_json location_fields(const pdev::Location& location) {
  nlohmann::ordered_json fields;
  // An unknown part becomes null instead of being left out, so a reader finds the same four keys
  // each time. A line or column of 0 counts as unknown.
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
  // The filter that accepts everything is needed: without one, CLI11 answers only the subcommands
  // given on the command line, not those registered.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
  }
  return names;
}

// What is wrong with the values of the options on the line, in pdev's words:
// an option that takes a value given without one (or with an empty one
// after "="), a flag given a value, or one that takes one value given
// twice; empty when none is.
std::string option_value_fault(const CLI::App& app, const CLI::App* command,
                               const std::vector<std::string>& args, bool conversion_failed) {
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) != 0) continue;
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = option_named(app, command, name);
    if (option == nullptr) continue;
    const bool inline_value = equals != std::string::npos;
    const bool own = command != nullptr && command->get_option_no_throw(name) == option;
    const std::string who = own ? command->get_name() + ": " : "";
    if (option->get_expected_min() == 0) {
      // The parser reads "--json=1" as "--json"; a value it cannot read as
      // on or off is refused.
      if (inline_value && conversion_failed) return who + name + " is a flag; it takes no value";
      continue;
    }
    if (inline_value && equals + 1 == word.size())
      return who + name + " needs a value after '=' (pdev " + (own ? command->get_name() + " " : "") +
             "--help)";
    if (!inline_value && (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0))
      return who + name + " needs a value (pdev " + (own ? command->get_name() + " " : "") + "--help)";
    if (option->get_expected_max() == 1 && std::find(seen.begin(), seen.end(), name) != seen.end())
      return who + name + " is given twice; it takes one value";
    seen.push_back(name);
  }
  return "";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

// The required options of `command` not on the line, all of them (the
// parser stops at the first).
std::vector<std::string> missing_options(const CLI::App& command) {
  std::vector<std::string> missing;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_required() && option->count() == 0) missing.push_back(option->get_name());
  }
  return missing;
}

// Two options on the line that exclude each other, as "--a and --b"; "" when
// there are none.
std::string excluded_pair(const CLI::App& app, const CLI::App* command) {
  for (const CLI::App* scope : {command, &app}) {
    if (scope == nullptr) continue;
    for (const CLI::Option* option : scope->get_options()) {
      if (option->count() == 0) continue;
      for (const CLI::Option* other : option->get_excludes()) {
        if (other->count() > 0) return option->get_name() + " and " + other->get_name();
      }
    }
  }
  return "";
}

// The positional argument of `command` a validator refused, or null: the
// parser puts the argument's name before the validator's sentence.
const CLI::Option* refused_positional(const CLI::App* command, const std::string& text) {
  if (command == nullptr) return nullptr;
  for (const CLI::Option* option : command->get_options()) {
    if (!option->nonpositional() && text.rfind(option->get_name() + ": ", 0) == 0) return option;
  }
  return nullptr;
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
  const auto is_option_word = [](const std::string& word) { return word.size() > 1 && word[0] == '-'; };
  // A positional argument the command refuses stands before any argument
  // too many: the parser fills the command's arguments first.
  const bool refused_argument =
      error.get_name() == "ValidationError" && std::none_of(extras.begin(), extras.end(), is_option_word);
  if (!extras.empty() && !refused_argument) {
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
  // Each of the parser's errors in pdev's words: its own text never shows.
  std::string line;
  nlohmann::ordered_json argument_fields = nlohmann::ordered_json::object();
  const std::string kind = error.get_name();
  const std::string value_fault = option_value_fault(app, command, args, kind == "ConversionError");
  const std::string help = "(pdev " + (command == nullptr ? "" : command->get_name() + " ") + "--help)";
  // A value fault first: "--family= list" leaves no command only because
  // the option took the command's name as its value.
  if (!value_fault.empty()) {
    line = value_fault;
  } else if (command == nullptr && kind == "RequiredError") {
    line = "no command given (commands: " + joined(command_names(app)) + "; pdev --help)";
  } else if (kind == "ValidationError") {
    // The option's name stays before the validator's sentence ("--format:
    // takes ..."); a positional argument is named by its value in the
    // sentence, so its name goes, and its choices are fields.
    const std::string text = error.what();
    const CLI::Option* argument = refused_positional(command, text);
    line = who + (argument == nullptr ? text : text.substr(argument->get_name().size() + 2));
    if (argument != nullptr && !argument->results().empty()) {
      const std::string& given = argument->results().back();
      const std::vector<std::string> choices = fixed_choices(app, argument);
      const std::optional<std::string> closest = pdev::closest_match(given, choices);
      argument_fields["name"] = given;
      argument_fields["choices"] = choices;
      argument_fields["closest"] = closest ? nlohmann::ordered_json(*closest) : nlohmann::ordered_json();
    }
  } else if (kind == "RequiredError" && command != nullptr && !missing_options(*command).empty()) {
    line = command->get_name() + " needs " + listed(missing_options(*command)) + " " + help;
  } else if (kind == "ExcludesError" && !excluded_pair(app, command).empty()) {
    line = who + excluded_pair(app, command) + " cannot be given together: give one";
  } else {
    line = who + "the command line does not fit the command " + help;
  }
  fields["message"] = line;
  fields.update(argument_fields);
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
