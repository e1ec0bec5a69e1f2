/*
 * Helpers that the subcommands share: they open the database and family, read input from a file or
 * standard input, check option values and format results as text or JSON. The database and the
 * family are each kept in a function-local static, built on first use and handed out by reference,
 * so the options of the first call decide for the whole run. Bad input is reported by throwing
 * pdev::InputError, while the option validators return a message for CLI11 to show. Floating-point
 * text goes through std::to_chars, which gives the shortest decimal that reads back as the same
 * value.
 */
#include "tools/pdev/tool_common.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"

// Later calls ignore their options and return the same object. If the constructor throws, the
// pointer stays empty and the next call tries again.
const pdev::Database& tool_database(const GLOBAL_OPTIONS& options) {
  static std::unique_ptr<pdev::Database> database;
  if (!database) database = std::make_unique<pdev::Database>(options.db);
  return *database;
}

// Opens the database through tool_database when it is first needed.
const pdev::Family& tool_family(const GLOBAL_OPTIONS& options) {
  static std::unique_ptr<pdev::Family> family;
  if (!family) family = std::make_unique<pdev::Family>(tool_database(options).family(options.family));
  return *family;
}

// Returns quietly when the family's folder is there and throws otherwise. The database folder is
// checked first, so a wrong database path is not reported as an unknown family.
void require_database_folders(const std::string& db, const std::string& family) {
  namespace fs = std::filesystem;
  // With an error_code the filesystem calls report failure through it instead of throwing.
  std::error_code ec;
  if (!fs::is_directory(db, ec)) {
    throw pdev::InputError(pdev::InputKind::database, db, "", {}, std::nullopt,
                           "'" + db + "' is not a folder" + (ec ? " (" + ec.message() + ")" : ""));
  }
  // A family folder that is there but cannot be searched (a link loop, no
  // permission) is the check's to report, not a family the database lacks.
  if (utn_is_valid_data_name(family)) {
    // Reached just for a valid name, so an invalid one is not joined to the path and goes on to
    // the unknown family error.
    const bool folder = fs::is_directory(fs::path(db) / family, ec);
    if (folder || (ec && ec != std::errc::no_such_file_or_directory)) return;
  }
  std::vector<std::string> families;
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  utn_list_folder(db, entries, error);  // the choices only: none when it cannot be listed
  for (const UTN_FOLDER_ENTRY& entry : entries)
    if (fs::is_directory(fs::path(db) / entry.name, ec)) families.push_back(entry.name);
  // The folders found go along as the names the user could have meant.
  throw pdev::InputError(pdev::InputKind::family, family, "the database " + db, families);
}

// Searches the command before the application, so a command's own option hides a global one of the
// same name. The command may be null, and the result is null when neither has the option.
const CLI::Option* option_named(const CLI::App& app, const CLI::App* command, const std::string& name) {
  for (const CLI::App* scope : {command, &app}) {
    if (scope == nullptr) continue;
    if (const CLI::Option* option = scope->get_option_no_throw(name)) return option;
  }
  return nullptr;
}

// Reads until end of input; what names the expected content in error messages.
std::string read_standard_input(const std::string& what) {
  const std::size_t limit = utn_get_max_file_bytes();
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      const std::string cause = std::strerror(errno);
      throw pdev::InputError(pdev::InputKind::file, k_stdin_name, "", {}, std::nullopt,
                             "cannot read " + what + " from standard input: " + cause,
                             pdev::Location{k_stdin_name, 0, 0, ""});
    }
    // Bounded as a data file is: endless input (/dev/zero) stops at the limit.
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      throw pdev::InputError(pdev::InputKind::file, k_stdin_name, "", {}, std::nullopt,
                             what + " on standard input is larger than the " + std::to_string(limit) +
                                 " bytes a data file may have",
                             pdev::Location{k_stdin_name, 0, 0, ""});
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// A path of - means standard input; the tree then gets k_stdin_name as its source name in place of
// a path.
pdev::Tree tree_option(const std::string& path, const std::string& what) {
  if (path == "-") return pdev::Tree::from_json(read_standard_input(what), k_stdin_name);
  return pdev::Tree::from_file(path);
}

pdev::PowerFigures power_figures_option(const std::string& path) {
  if (path == "-") return pdev::parse_power_figures(read_standard_input("the power file"), k_stdin_name);
  return pdev::read_power_figures(path);
}

void print_json(const nlohmann::ordered_json& json) {
  // Indents by two spaces and leaves non-ASCII characters as they are. With the replace handler,
  // invalid UTF-8 becomes U+FFFD, where the default handler would throw.
  std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// Gives {a=1, b=2} for two attributes and {} for none.
std::string combination_text(const pdev::Attributes& attributes) {
  std::string text;
  for (const auto& [attribute, value] : attributes)
    text += (text.empty() ? "" : ", ") + attribute + "=" + value;
  return "{" + text + "}";
}

// to_chars writes no terminator, so the string is built from the start and the end pointer. The
// shortest form of a float fits well within 64 characters.
std::string float_text(float value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

namespace {

// Whether all of `text` is a number of type T.
template <class T>
bool whole_text_is(const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: from_chars stops without an error at the first character it cannot use,
  // so 12abc parses as 12 but ends early. Empty text and a value out of range for T set the error.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The validator returns an empty string to accept the text and a message to refuse it.
CLI::Validator number_value(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (whole_text_is<double>(text)) return "";
        return "takes " + what + "; '" + text + "' is not a number";
      },
      "");
}

// A text such as 3.0 is refused, because parsing an int stops at the point.
CLI::Validator whole_number_value(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (whole_text_is<int>(text)) return "";
        return "takes " + what + "; '" + text + "' is not a whole number";
      },
      "");
}

// Parsing as unsigned rejects a minus sign, which is what keeps negative numbers out.
CLI::Validator count_value(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (whole_text_is<unsigned long long>(text)) return "";
        return "takes " + what + "; '" + text + "' is not a whole number, 0 or more";
      },
      "");
}

std::string double_text(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

nlohmann::ordered_json json_float(float value) {
  // The double nearest to the float's shortest decimal prints as that decimal.
  const std::string text = float_text(value);
  // A plain cast of 0.1f to double would print as 0.10000000149011612; going through the text 0.1
  // gives the double that prints as 0.1.
  double shortest = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), shortest);
  return shortest;
}

nlohmann::ordered_json json_category(const pdev::Category& category) {
  return {{"name", category.name}, {"user_name", category.user_name}};
}

nlohmann::ordered_json json_path(const pdev::CategoryPath& path) {
  // Made an array at once, so that an empty path is written as [] and not as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const pdev::Category& category : path.path) list.push_back(json_category(category));
  return list;
}

// Puts the separator between items and not after the last: a and b with a comma and a space give
// a, b. No items give an empty string.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}
