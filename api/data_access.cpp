/*
 * Bridges names and tree nodes, and turns faults into DataErrors that point at a file, line and
 * column. A lookup goes from text to key to child, and an unknown name ends as a null node instead
 * of an exception. Positions are worked out late: data_error calls locate, which loads the file a
 * second time with its origins, and position_in then walks the key path through that tree. Folder
 * and file checks count only a missing entry as absent, so other faults reach the caller.
 */
#include "api/data_access.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "api/library_conditions.h"
#include "power/interfaces/utn_load.h"

namespace pdev::detail {

std::string with_cause(const std::string& reason, const std::string& library_text) {
  const std::string& words = condition_in_words(library_text);
  return words.empty() ? reason : reason + ": " + words;
}

std::string name_of(UTN_MICRO_TNODES_ENUM key) { return utn_get_debug_string(key); }

UTN_MICRO_TNODES_ENUM key_of(const std::string& name) {
  return utn_get_utn_micro_tnodes_enum_by_string(name);
}

UTN_DAG_NODE child_named(UTN_DAG_NODE node, const std::string& name) {
  const UTN_MICRO_TNODES_ENUM key = key_of(name);
  // A name without a key ends here, so get_child is not asked for the invalid key.
  if (key == UTN_MICRO_TNODES_INVALID) return nullptr;
  return node.get_child(key);
}

UTN_DAG_NODE follow(UTN_DAG_NODE node, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Tested before each step, so a miss at one level ends the walk. With no names the starting
    // node itself comes back, null or not.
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
  // A leaf that holds another type gives nothing rather than a converted number.
  if (!node || !node.is_leaf()) return std::nullopt;
  const UTN_VARIANT value = node.get_stored_value();
  if (!value.holds_float()) return std::nullopt;
  return value.get_float();
}

std::string shortest(float value) {
  // to_chars writes no terminator, so the text is cut at the pointer it returns. 64 characters
  // hold the shortest form of any float or double.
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
  // std::unique drops only neighbouring repeats, hence the sort first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool present(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // status follows links: a link to nothing is absent, while a link loop gives another error and
  // counts as present.
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return std::filesystem::exists(status);
}

std::vector<std::string> folder_entries(const std::string& folder, const std::string& what) {
  std::vector<std::string> names;
  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  if (!utn_list_folder(folder, entries, error)) {
    if (error.fault == UTN_LOAD_FAULT::NOT_FOUND) return names;
    throw DataError(Location{folder, 0, 0, ""}, what + " cannot be listed: " + error.cause);
  }
  for (const UTN_FOLDER_ENTRY& entry : entries) {
    if (present(folder + "/" + entry.name)) names.push_back(entry.name);
  }
  return names;
}

Location position_in(const UTN_MICRO_TNODES_DAG& tree, const UTN_ORIGINS& origins, const std::string& file,
                     const std::string& key_path) {
  Location location{file, 0, 0, key_path};
  UTN_DAG_NODE node = tree.get_root();
  if (!node) return location;
  std::size_t start = 0;
  // For "SOM/Z1801" the first pass takes "SOM" and moves start to 4, the second takes "Z1801" and
  // stops. If Z1801 is missing, node stays at SOM, whose position is then reported. An empty path
  // reports the root.
  while (start < key_path.size()) {
    const std::size_t slash = key_path.find('/', start);
    const std::string name =
        key_path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const UTN_DAG_NODE child = child_named(node, name);
    if (!child) break;
    node = child;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  const UTN_ORIGINS::POSITION position = origins.position(origins.name_offset(node));
  location.line = position.line;
  location.column = position.column;
  return location;
}

Location locate(const PLACE& place) {
  if (place.key_path.empty()) return Location{place.file, 0, 0, ""};
  UTN_ORIGINS origins;
  UTN_LOAD_ERROR error;
  const std::unique_ptr<UTN_MICRO_TNODES_DAG> tree =
      utn_load_json_file_with_origins(place.file, origins, error);
  // A file that no longer loads still gives an error naming the file and key path, with line and
  // column 0.
  if (!tree) return Location{place.file, 0, 0, place.key_path};
  return position_in(*tree, origins, place.file, place.key_path);
}

DataError data_error(const PLACE& place, const std::string& reason, const std::string& library_text) {
  return DataError(locate(place), reason, library_text);
}

std::optional<DataError> unreadable(const std::string& file, const std::string& what) {
  const std::string root = utn_get_device_database_root();
  UTN_LOAD_ERROR error;
  // The root check comes first, so a file leading out of the root is not loaded; without a root it
  // is skipped. The test that fails leaves its cause in `error` for the message below.
  if ((root.empty() || utn_path_stays_in_root(root, file, error)) && utn_load_json_file(file, error)) {
    return std::nullopt;
  }
  return DataError(Location{file, error.line, error.column, ""}, what + " cannot be read: " + error.cause);
}

}  // namespace pdev::detail
