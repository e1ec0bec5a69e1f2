#include "tools/pdev/tool_common.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

void require_family_name(const GLOBAL_OPTIONS& options) {
  const std::vector<std::string> families = tool_database(options).families();
  if (std::find(families.begin(), families.end(), options.family) == families.end()) {
    throw pdev::InputError(pdev::InputKind::family, options.family,
                           "the database " + tool_database(options).root(), families);
  }
}

UTN_MICRO_TNODES_ENUM require_key(const std::string& name, const std::string& what) {
  const UTN_MICRO_TNODES_ENUM key = utn_get_utn_micro_tnodes_enum_by_string(name);
  if (key == UTN_MICRO_TNODES_INVALID) {
    throw USAGE_ERROR("no " + what + " named '" + name + "' in the database (names are case-sensitive)");
  }
  return key;
}

std::string database_path(const GLOBAL_OPTIONS& options, const std::string& relative) {
  return (std::filesystem::path(utn_get_device_database_root()) / options.family / relative).string();
}

std::vector<std::string> model_configurations(const GLOBAL_OPTIONS& options, const std::string& wanted) {
  const std::vector<std::string> names = tool_family(options).configurations();
  if (!wanted.empty()) {
    if (std::find(names.begin(), names.end(), wanted) == names.end()) {
      throw pdev::InputError(pdev::InputKind::configuration, wanted, "the family " + options.family, names);
    }
    return {wanted};
  }
  return names;
}

std::string read_text_file(const std::string& path, const std::string& what) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw USAGE_ERROR("the " + what + " " + path + " is a folder");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw USAGE_ERROR("cannot read the " + what + " " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void print_json(const nlohmann::ordered_json& json) {
  std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string float_text(float value) {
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
