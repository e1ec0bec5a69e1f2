#include "tools/pdev/tool_common.h"

#include <charconv>
#include <iostream>
#include <memory>

const pdev::Database& tool_database(const GLOBAL_OPTIONS& options) {
  static std::unique_ptr<pdev::Database> database;
  if (!database) database = std::make_unique<pdev::Database>(options.db);
  return *database;
}

const pdev::Family& tool_family(const GLOBAL_OPTIONS& options) {
  static std::unique_ptr<pdev::Family> family;
  if (!family) family = std::make_unique<pdev::Family>(tool_database(options).family(options.family));
  return *family;
}

void print_json(const nlohmann::ordered_json& json) {
  std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string combination_text(const pdev::Attributes& attributes) {
  std::string text;
  for (const auto& [attribute, value] : attributes)
    text += (text.empty() ? "" : ", ") + attribute + "=" + value;
  return "{" + text + "}";
}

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
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

CLI::Validator number_value(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (whole_text_is<double>(text)) return "";
        return "takes " + what + "; '" + text + "' is not a number";
      },
      "");
}

CLI::Validator whole_number_value(const std::string& what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        if (whole_text_is<int>(text)) return "";
        return "takes " + what + "; '" + text + "' is not a whole number";
      },
      "");
}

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
  double shortest = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), shortest);
  return shortest;
}

nlohmann::ordered_json json_category(const pdev::Category& category) {
  return {{"name", category.name}, {"user_name", category.user_name}};
}

nlohmann::ordered_json json_path(const pdev::CategoryPath& path) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const pdev::Category& category : path.path) list.push_back(json_category(category));
  return list;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}
