#include "tools/pdev/completion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>

#include "pdev/pdev.h"
#include "power/interfaces/msg.h"
#include "tools/pdev/tool_common.h"

namespace {

struct ValueSource {
  ValueKind kind = ValueKind::file;
  std::vector<std::string> choices;  // fixed choices; `kind` is unused when there are some
};

// What each marked option names. Options live as long as the application,
// which outlives every use.
std::map<const CLI::Option*, ValueSource>& value_sources() {
  static std::map<const CLI::Option*, ValueSource> sources;
  return sources;
}

const ValueSource* value_source(const CLI::Option* option) {
  const auto found = value_sources().find(option);
  return found == value_sources().end() ? nullptr : &found->second;
}

std::string alternatives(const std::vector<std::string>& choices) {
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
  }
  return text;
}

bool takes_value(const CLI::Option* option) { return option->get_expected_min() > 0; }
bool repeatable(const CLI::Option* option) { return option->get_expected_max() > 1; }

bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The word as the shell would pass it to the tool, as far as completion
// needs: quotes around it dropped, a leading ~/ made the home folder.
std::string shell_word(std::string word) {
  if (!word.empty() && (word[0] == '\'' || word[0] == '"')) {
    const char quote = word[0];
    word.erase(0, 1);
    if (!word.empty() && word.back() == quote) word.pop_back();
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && (word == "~" || word.rfind("~/", 0) == 0)) word = home + word.substr(1);
  return word;
}

std::vector<const CLI::Option*> positionals(const CLI::App& command) {
  return command.get_options([](const CLI::Option* option) { return !option->nonpositional(); });
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App* each) {
         return !each->get_group().empty();  // an empty group hides a command
       })) {
    names.push_back(command->get_name());
  }
  return names;
}

// What the words before the one being completed say.
struct LineState {
  const CLI::App* command = nullptr;
  std::map<std::string, std::vector<std::string>> values;  // long option name ("die") -> its values
  std::vector<const CLI::Option*> given;                   // options on the line
  std::size_t positionals = 0;                             // positional arguments of the command
  const CLI::Option* pending = nullptr;                    // an option whose value comes next
  const CLI::Option* last_list = nullptr;                  // a repeatable option whose values go on
  bool only_positionals = false;                           // after "--"
};

std::string long_name(const CLI::Option* option) {
  return option->get_lnames().empty() ? option->get_name() : option->get_lnames().front();
}

LineState read_line(const CLI::App& app, const std::vector<std::string>& words) {
  LineState line;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& word = words[i];
    if (line.pending != nullptr) {
      line.values[long_name(line.pending)].push_back(shell_word(word));
      if (repeatable(line.pending)) line.last_list = line.pending;
      line.pending = nullptr;
      continue;
    }
    if (!line.only_positionals && word == "--") {
      line.only_positionals = true;
      continue;
    }
    if (!line.only_positionals && is_option_word(word)) {
      line.last_list = nullptr;
      const std::size_t equals = word.find('=');
      const CLI::Option* option = option_named(app, line.command, word.substr(0, equals));
      if (option == nullptr) continue;
      line.given.push_back(option);
      if (!takes_value(option)) continue;
      if (equals == std::string::npos) {
        line.pending = option;
      } else {
        line.values[long_name(option)].push_back(shell_word(word.substr(equals + 1)));
        if (repeatable(option)) line.last_list = option;
      }
      continue;
    }
    if (line.command == nullptr) {
      for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == word) line.command = command;
      }
      continue;
    }
    if (line.last_list != nullptr && line.positionals >= positionals(*line.command).size()) {
      line.values[long_name(line.last_list)].push_back(shell_word(word));
      continue;
    }
    ++line.positionals;
  }
  return line;
}

// The names of the database the line names, opened on first use; none when
// it cannot be opened or read.
class Names {
 public:
  Names(const LineState& line, std::string default_db) : m_line(line), m_db(std::move(default_db)) {
    if (const std::string* db = last("db")) m_db = *db;
  }

  std::vector<std::string> of(ValueKind kind) const {
    try {
      return names(kind);
    } catch (...) {
      // A missing or broken database, or a name on the line it lacks: no
      // names, and no word about it while the user types.
      return {};
    }
  }

 private:
  const std::string* last(const std::string& option) const {
    const auto found = m_line.values.find(option);
    return found == m_line.values.end() || found->second.empty() ? nullptr : &found->second.back();
  }
  std::string value(const std::string& option) const {
    const std::string* given = last(option);
    return given == nullptr ? "" : *given;
  }

  const pdev::Database& database() const {
    if (!m_database) m_database = std::make_unique<pdev::Database>(m_db);
    return *m_database;
  }
  const pdev::Family& family() const {
    if (!m_family) {
      const std::string* name = last("family");
      m_family = std::make_unique<pdev::Family>(database().family(name == nullptr ? "helix" : *name));
    }
    return *m_family;
  }

  // The attributes of the molecule the line names, as KEY= (the shell then
  // adds no space) or, once the word has its key, KEY=VALUE; keys given
  // already are left out, since a key may be given once.
  std::vector<std::string> attribute_words() const {
    const auto attributes =
        family().attributes(value("die"), value("topcell"), value("molecule"), value("config"));
    std::vector<std::string> words;
    const auto given = m_line.values.find("attr");
    for (const auto& [key, values] : attributes) {
      bool taken = false;
      if (given != m_line.values.end()) {
        for (const std::string& word : given->second) taken = taken || word.rfind(key + "=", 0) == 0;
      }
      if (taken) continue;
      words.push_back(key + "=");
      for (const std::string& each : values) words.push_back(key + "=" + each);
    }
    return words;
  }

  // The instances one step below `route` in the instance tree of the line's
  // rail: the library names them when a route stops short of a die rail.
  // None when the route reaches one, or leads nowhere.
  std::vector<std::string> next_instances(const pdev::InstanceRoute& route) const {
    try {
      const std::string& rail = value("rail");
      if (const std::string* supply = last("supply")) {
        family().rail(pdev::Tree::from_file(*supply), rail, route);
      } else {
        family().rail(value("device"), rail, route);
      }
    } catch (const pdev::InputError& error) {
      if (error.kind() == pdev::InputKind::instance && error.name().empty()) return error.choices();
    }
    return {};
  }

  // The paths one step longer than the complete steps of the word (A/B/ of
  // A/B/C), each ending in "/" when the path goes on below it.
  std::vector<std::string> instance_path_words(const std::string& typed) const {
    const std::size_t slash = typed.rfind('/');
    const std::string lead = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
    pdev::InstanceRoute route;
    std::size_t start = 0;
    for (std::size_t end = lead.find('/'); end != std::string::npos;
         start = end + 1, end = lead.find('/', start)) {
      if (end > start) route.path.push_back(lead.substr(start, end - start));
    }
    std::vector<std::string> words;
    for (const std::string& instance : next_instances(route)) {
      pdev::InstanceRoute longer = route;
      longer.path.push_back(instance);
      words.push_back(lead + instance + (next_instances(longer).empty() ? "" : "/"));
    }
    return words;
  }

 public:
  // The names of `kind` for the word `typed`, whose prefix they share.
  std::vector<std::string> of(ValueKind kind, const std::string& typed) const {
    if (kind != ValueKind::instance_path) return of(kind);
    try {
      return instance_path_words(typed);
    } catch (...) {
      return {};
    }
  }

 private:
  std::vector<std::string> names(ValueKind kind) const {
    switch (kind) {
      case ValueKind::family:
        return database().families();
      case ValueKind::configuration:
        return family().configurations();
      case ValueKind::die:
        return family().dies(value("config"));
      case ValueKind::topcell:
        return family().topcells(value("die"), value("config"));
      case ValueKind::molecule:
        return family().molecules(value("die"), value("topcell"), value("config"));
      case ValueKind::attribute:
        return attribute_words();
      case ValueKind::device:
        return family().devices();
      case ValueKind::speed_grade:
        return family().speed_grades(value("device"));
      case ValueKind::power_model:
        return family().power_models(value("device"), value("speed-grade"));
      case ValueKind::bump:
        return family().bumps(value("die"));
      case ValueKind::supply_rail:
        if (const std::string* supply = last("supply")) return pdev::Tree::from_file(*supply).supply_rails();
        return family().supply_rails(value("device"));
      case ValueKind::package_rail:
        return family().package_rails(value("device"));
      case ValueKind::folder:
      case ValueKind::file:
      case ValueKind::command:
      case ValueKind::instance_path:
        break;
    }
    return {};
  }

  const LineState& m_line;
  std::string m_db;
  mutable std::unique_ptr<pdev::Database> m_database;
  mutable std::unique_ptr<pdev::Family> m_family;
};

// How the shell is to take the candidates.
struct Answer {
  std::string mode = "words";  // words, folders or files
  std::vector<std::string> words;
};

// The candidates for a value of `option` that begin with `prefix`, each
// written after `lead` (the "--option=" of a word that holds both); those
// the line gives already to a repeatable option are left out.
Answer value_answer(const CLI::App& app, const LineState& line, const Names& names, const CLI::Option* option,
                    const std::string& lead, const std::string& prefix) {
  Answer answer;
  const ValueSource* source = value_source(option);
  if (source == nullptr) return answer;
  const auto given = line.values.find(long_name(option));
  const auto is_given = [&](const std::string& value) {
    return repeatable(option) && given != line.values.end() &&
           std::find(given->second.begin(), given->second.end(), value) != given->second.end();
  };
  std::vector<std::string> candidates = source->choices;
  if (candidates.empty()) {
    if (source->kind == ValueKind::folder) answer.mode = "folders";
    if (source->kind == ValueKind::file) answer.mode = "files";
    if (source->kind == ValueKind::command) candidates = command_names(app);
    if (candidates.empty() && answer.mode == "words") candidates = names.of(source->kind, prefix);
  }
  for (const std::string& candidate : candidates) {
    // A word to go on with (an attribute's KEY=) is no candidate once the word holds it.
    if (candidate.rfind(prefix, 0) != 0 || (candidate == prefix && candidate.back() == '=')) continue;
    if (is_given(candidate)) continue;
    answer.words.push_back(lead + candidate);
  }
  return answer;
}

// The options that may come at this point: the command's and the tool's
// (each command has its own --help), less those given already that take one
// value or none.
Answer option_answer(const CLI::App& app, const LineState& line, const std::string& prefix) {
  Answer answer;
  const auto offer = [&](const std::string& name) {
    if (name.rfind(prefix, 0) != 0) return;
    if (std::find(answer.words.begin(), answer.words.end(), name) == answer.words.end())
      answer.words.push_back(name);
  };
  for (const CLI::App* scope : {line.command, &app}) {
    if (scope == nullptr) continue;
    for (const CLI::Option* option : scope->get_options()) {
      if (!option->nonpositional()) continue;
      const bool given = std::find(line.given.begin(), line.given.end(), option) != line.given.end();
      if (given && !repeatable(option)) continue;
      for (const std::string& name : option->get_lnames()) offer("--" + name);
      for (const std::string& name : option->get_snames()) offer("-" + name);
    }
  }
  return answer;
}

Answer completion(const CLI::App& app, const std::string& default_db, const std::vector<std::string>& words) {
  const LineState line = read_line(app, words);
  const Names names(line, default_db);
  const std::string current = words.empty() ? "" : words.back();
  if (line.pending != nullptr) return value_answer(app, line, names, line.pending, "", shell_word(current));
  if (!line.only_positionals && !current.empty() && current[0] == '-') {
    const std::size_t equals = current.find('=');
    if (equals == std::string::npos) return option_answer(app, line, current);
    const CLI::Option* option = option_named(app, line.command, current.substr(0, equals));
    if (option == nullptr || !takes_value(option)) return {};
    return value_answer(app, line, names, option, current.substr(0, equals + 1),
                        shell_word(current.substr(equals + 1)));
  }
  if (line.command == nullptr) {
    Answer answer;
    for (const std::string& name : command_names(app)) {
      if (name.rfind(current, 0) == 0) answer.words.push_back(name);
    }
    return answer;
  }
  const std::vector<const CLI::Option*> arguments = positionals(*line.command);
  if (line.last_list != nullptr && line.positionals >= arguments.size()) {
    Answer answer = value_answer(app, line, names, line.last_list, "", shell_word(current));
    if (current.empty()) {
      const Answer options = option_answer(app, line, "");
      answer.words.insert(answer.words.end(), options.words.begin(), options.words.end());
    }
    return answer;
  }
  if (line.positionals < arguments.size()) {
    return value_answer(app, line, names, arguments[line.positionals], "", shell_word(current));
  }
  // A command that takes no more arguments: its options, for a word not yet begun.
  if (current.empty()) return option_answer(app, line, "");
  return {};
}

}  // namespace

CLI::Option* complete_as(CLI::Option* option, ValueKind kind) {
  value_sources()[option] = {kind, {}};
  return option;
}

CLI::Option* complete_choices(CLI::Option* option, std::vector<std::string> choices) {
  value_sources()[option] = {ValueKind::file, std::move(choices)};
  return option;
}

CLI::Option* choose_from(CLI::Option* option, std::vector<std::string> choices) {
  option->check(CLI::Validator(
      [choices](std::string& value) -> std::string {
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) return "";
        return "takes " + alternatives(choices) + "; '" + value + "' is none of them";
      },
      ""));
  return complete_choices(option, std::move(choices));
}

std::vector<std::string> fixed_choices(const CLI::App& app, const CLI::Option* option) {
  const ValueSource* source = value_source(option);
  if (source == nullptr) return {};
  if (!source->choices.empty()) return source->choices;
  return source->kind == ValueKind::command ? command_names(app) : std::vector<std::string>();
}

void print_completion(const CLI::App& app, const std::string& default_db,
                      const std::vector<std::string>& words) {
  // Whatever the library would say of a broken file goes nowhere: the shell
  // shows stderr in the middle of the line being typed.
  msg_set_debug_sink([](const std::string&, int, const std::string&) {});
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  Answer answer;
  try {
    answer = completion(app, default_db, words);
  } catch (...) {
    answer = {};
  }
  std::cout << answer.mode << '\n';
  for (const std::string& word : answer.words) std::cout << word << '\n';
  std::cout.flush();
}
