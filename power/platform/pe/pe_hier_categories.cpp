// The hierarchy-category table. A category name keeps one number for the
// whole process (first come, first numbered), so that numbers stored by
// callers stay meaningful when another database is opened; the open
// database's table decides which names are categories and their user names.
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_device_database.h"
#include "power/platform/utn/utn_json_loader.h"

namespace {

struct PE_CATEGORY_ENTRY {
  const char* name = "";
  const char* user_name = "";
  bool in_table = false;
};

struct PE_CATEGORY_TABLE {
  std::mutex mutex;
  std::deque<std::string> texts;  // stable storage for every name and user name ever read
  std::unordered_map<std::string, int32_t> numbers;
  std::vector<PE_CATEGORY_ENTRY> entries;  // indexed by category number
};

PE_CATEGORY_TABLE& pe_table() {
  static PE_CATEGORY_TABLE table;
  return table;
}

const char* pe_keep(PE_CATEGORY_TABLE& table, std::string text) {
  table.texts.push_back(std::move(text));
  return table.texts.back().c_str();
}

}  // namespace

PE_HIER_CATEGORY_ENUM pe_get_pe_hier_category_enum_by_string(const char* name) {
  if (name == nullptr) return PE_HIER_CATEGORY_INVALID;
  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.numbers.find(name);
  if (it == table.numbers.end() || !table.entries[static_cast<size_t>(it->second)].in_table) {
    return PE_HIER_CATEGORY_INVALID;
  }
  return static_cast<PE_HIER_CATEGORY_ENUM>(it->second);
}

namespace {

// The entry of `category` in the open table, or null; `table.mutex` must be held.
const PE_CATEGORY_ENTRY* pe_open_entry(const PE_CATEGORY_TABLE& table, PE_HIER_CATEGORY_ENUM category) {
  const auto index = static_cast<size_t>(category);
  if (category < 0 || index >= table.entries.size() || !table.entries[index].in_table) return nullptr;
  return &table.entries[index];
}

}  // namespace

const char* pe_get_user_string(PE_HIER_CATEGORY_ENUM category) {
  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const PE_CATEGORY_ENTRY* entry = pe_open_entry(table, category);
  return entry != nullptr ? entry->user_name : "";
}

const char* pe_get_pe_hier_category_name(PE_HIER_CATEGORY_ENUM category) {
  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const PE_CATEGORY_ENTRY* entry = pe_open_entry(table, category);
  return entry != nullptr ? entry->name : "";
}

void pe_load_hier_categories(const std::string& root) {
  const std::string path = (std::filesystem::path(root) / "hier_categories.json").string();
  std::vector<std::pair<std::string, std::string>> categories;
  std::error_code ec;
  // The table must lie inside the root (it may be reached through a link).
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, ec);
  UTN_LOAD_ERROR error;
  if (utn_detail::outside_root_fault(ec ? root : canonical_root.string(), path, &error)) {
    throw UTN_LOAD_EXCEPTION(std::move(error));
  }
  UTN_ORIGINS origins;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_load_json_file_with_origins(path, origins, error);
  // Only a missing table is an empty one; any other fault stops the open.
  if (!tree && error.fault != UTN_LOAD_FAULT::NOT_FOUND) throw UTN_LOAD_EXCEPTION(std::move(error));
  if (tree) {
    for (UTN_DAG_NODE child : tree->get_root().get_children()) {
      if (!child.is_leaf() || !child.get_stored_value().holds_string()) {
        const UTN_ORIGINS::POSITION where = origins.position(origins.value_offset(child));
        error.path = path;
        error.line = where.line;
        error.column = where.column;
        error.cause = std::string("category ") + utn_get_debug_string(child.key()) +
                      " must map to its user name, a text";
        error.fault = UTN_LOAD_FAULT::TEXT;
        throw UTN_LOAD_EXCEPTION(std::move(error));
      }
      categories.emplace_back(utn_get_debug_string(child.key()), child.get_stored_value().get_string());
    }
  }

  PE_CATEGORY_TABLE& table = pe_table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (PE_CATEGORY_ENTRY& entry : table.entries) entry.in_table = false;
  for (auto& [name, user_name] : categories) {
    auto [it, inserted] = table.numbers.emplace(name, static_cast<int32_t>(table.entries.size()));
    if (inserted) {
      PE_CATEGORY_ENTRY entry;
      entry.name = pe_keep(table, name);
      table.entries.push_back(entry);
    }
    PE_CATEGORY_ENTRY& entry = table.entries[static_cast<size_t>(it->second)];
    if (user_name != entry.user_name) entry.user_name = pe_keep(table, std::move(user_name));
    entry.in_table = true;
  }
}
