// The micro-tnode loader of one family: model configurations and per-die
// data, read through the tree-node store's public loading functions and
// kept while the loader lives.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "power/interfaces/msg.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_load.h"

PE_MICRO_TNODES::PE_MICRO_TNODES(const std::string& family) : m_family(family) {}

PE_MICRO_TNODES::~PE_MICRO_TNODES() = default;

UTN_MICRO_TNODES_DAG& PE_MICRO_TNODES::fetch_micro_tnodes_dag(std::string group, std::string name,
                                                              std::string kind) {
  const std::string file = kind.empty() ? name + ".json" : name + "." + kind + ".json";
  const std::string cache_key = group + '/' + file;

  msg_local_debug("PE", MSG_D_LEVEL_3, "fetch %s/%s of family %s", group.c_str(), file.c_str(),
                  m_family.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto emplaced = m_trees.try_emplace(cache_key);
  const auto slot = emplaced.first;
  if (!emplaced.second) return *slot->second;
  // The entry is made first, so that a fetch that fails (for want of
  // memory) leaves the cache as it was, and one that succeeds cannot fail
  // after the store has interned the tree's names.
  struct ERASE_UNLESS_FILLED {
    std::map<std::string, std::unique_ptr<UTN_MICRO_TNODES_DAG>>& trees;
    decltype(slot) entry;
    ~ERASE_UNLESS_FILLED() {
      if (entry->second == nullptr) trees.erase(entry);
    }
  } erase_unless_filled{m_trees, slot};

  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree;
  const std::string root = utn_get_device_database_root();
  if (root.empty()) {
    msg_local_debug("PE", MSG_D_LEVEL_1, "no device database is open: no micro data %s of family %s",
                    cache_key.c_str(), m_family.c_str());
  } else if (!utn_is_valid_data_name(m_family) || !utn_is_valid_data_name(group) ||
             !utn_is_valid_data_name(name) || (!kind.empty() && !utn_is_valid_data_name(kind))) {
    msg_local_debug("PE", MSG_D_LEVEL_0,
                    "not a valid micro data name: family \"%s\", group \"%s\", name \"%s\", kind \"%s\" "
                    "(letters, digits, '_', '.', '-'; no leading dot, no \"..\")",
                    m_family.c_str(), group.c_str(), name.c_str(), kind.c_str());
  } else {
    const std::string path = (std::filesystem::path(root) / m_family / "micro" / group / file).string();
    UTN_LOAD_ERROR error;
    if (!utn_path_stays_in_root(root, path, error)) {
      msg_local_debug("PE", MSG_D_LEVEL_0, "%s", error.text().c_str());
    } else {
      std::unique_ptr<UTN_MICRO_TNODES_DAG> loaded = utn_load_json_file(path, error);
      if (loaded == nullptr && error.fault == UTN_LOAD_FAULT::NOT_FOUND) {
        // Absent data is an ordinary answer here (a tree with a null root);
        // the caller decides whether it is an error.
        msg_local_debug("PE", MSG_D_LEVEL_1, "no micro data %s", path.c_str());
      } else if (loaded == nullptr) {
        // Any other fault (a link loop, a folder, no permission, bad JSON)
        // is one, said at level 0.
        msg_local_debug("PE", MSG_D_LEVEL_0, "%s", error.text().c_str());
      }
      tree = std::move(loaded);
    }
  }
  if (tree == nullptr) tree = std::make_unique<UTN_MICRO_TNODES_DAG>();
  slot->second = std::move(tree);
  return *slot->second;
}
