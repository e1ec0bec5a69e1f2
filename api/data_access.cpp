#include "api/data_access.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pdev::detail {

std::string name_of(UTN_MICRO_TNODES_ENUM key) { return utn_get_debug_string(key); }

UTN_MICRO_TNODES_ENUM key_of(const std::string& name) {
  return utn_get_utn_micro_tnodes_enum_by_string(name);
}

UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name) {
  const UTN_MICRO_TNODES_ENUM key = key_of(name);
  if (key == UTN_MICRO_TNODES_INVALID) return nullptr;
  return node.get_child(key);
}

UTN_DAG_NODE follow(UTN_DAG_NODE node, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!node) return nullptr;
    node = child_named(node, name);
  }
  return node;
}

std::vector<std::string> child_names(UTN_DAG_NODE node, bool branches_only) {
  std::vector<std::string> names;
  for (UTN_DAG_NODE child : node.get_children()) {
    if (!branches_only || !child.is_leaf()) names.push_back(name_of(child.key()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<float> float_leaf(UTN_DAG_NODE node) {
  if (!node || !node.is_leaf()) return std::nullopt;
  const UTN_VARIANT value = node.get_stored_value();
  if (!value.holds_float()) return std::nullopt;
  return value.get_float();
}

std::string shortest(float value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string shortest(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string key_path(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += (path.empty() ? "" : "/") + name;
  return path;
}

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool read_text_file(const std::string& path, std::string& text, std::string& fault) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    fault = "it does not exist";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    fault = "it is a folder, not a file";
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    fault = "it cannot be opened";
    return false;
  }
  try {
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    file.setstate(std::ios::badbit);
  }
  if (file.bad()) {
    fault = "it cannot be read";
    return false;
  }
  return true;
}

std::string load_fault(const std::string& path) {
  std::string text, fault;
  if (!read_text_file(path, text, fault)) return path + ": " + fault;
  try {
    utn_dag_from_json(text);
  } catch (const std::invalid_argument& error) {
    // "<json text>:LINE:COLUMN: cause": the position and cause, for this file.
    std::string text_of_error = error.what();
    const std::string prefix = "<json text>";
    if (text_of_error.compare(0, prefix.size(), prefix) == 0)
      text_of_error = path + text_of_error.substr(prefix.size());
    return text_of_error;
  }
  return "the tree-node store refused it";
}

}  // namespace pdev::detail
