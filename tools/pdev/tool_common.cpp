#include "tools/pdev/tool_common.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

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
  const std::filesystem::path folder = database_path(options, "micro/model");
  if (!wanted.empty()) {
    if (!utn_is_valid_data_name(wanted) || !std::filesystem::is_regular_file(folder / (wanted + ".json"))) {
      throw USAGE_ERROR("family " + options.family + " has no model configuration '" + wanted +
                        "' (looked for " + (folder / (wanted + ".json")).string() + ")");
    }
    return {wanted};
  }
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path path = entry.path();
    if (entry.is_regular_file() && path.extension() == ".json") names.push_back(path.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string single_model_configuration(const GLOBAL_OPTIONS& options, const std::string& wanted) {
  const std::vector<std::string> names = model_configurations(options, wanted);
  if (names.size() == 1) return names.front();
  if (names.empty()) throw USAGE_ERROR("family " + options.family + " has no model configuration");
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  throw USAGE_ERROR("family " + options.family + " has several model configurations (" + list +
                    "): name one with --config");
}

std::string read_text_file(const std::string& path, const std::string& what) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw USAGE_ERROR("cannot read the " + what + " " + path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void print_json(const nlohmann::ordered_json& json) { std::cout << json.dump(2) << '\n'; }
