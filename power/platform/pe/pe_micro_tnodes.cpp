#include <filesystem>

#include "power/interfaces/msg.h"
#include "power/interfaces/pe.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/utn/utn_device_database.h"
#include "power/platform/utn/utn_json_loader.h"

PE_MICRO_TNODES::PE_MICRO_TNODES(const std::string& family) : m_family(family) {}

PE_MICRO_TNODES::~PE_MICRO_TNODES() = default;

UTN_MICRO_TNODES_DAG& PE_MICRO_TNODES::fetch_micro_tnodes_dag(std::string group, std::string name,
                                                              std::string kind) {
  const std::string file = kind.empty() ? name + ".json" : name + "." + kind + ".json";
  const std::string cache_key = group + '/' + file;

  msg_local_debug("PE", MSG_D_LEVEL_3, "fetch %s/%s of family %s", group.c_str(), file.c_str(),
                  m_family.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_trees.find(cache_key);
  if (found != m_trees.end()) return *found->second;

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
    if (utn_detail::outside_root_fault(root, path, &error)) {
      msg_local_debug("PE", MSG_D_LEVEL_0, "%s", error.text().c_str());
    } else {
      tree = utn_load_json_file(path, error);
      if (tree == nullptr && error.fault == UTN_LOAD_FAULT::NOT_FOUND) {
        // Absent data is an ordinary answer here (a tree with a null root);
        // the caller decides whether it is an error.
        msg_local_debug("PE", MSG_D_LEVEL_1, "no micro data %s", path.c_str());
      } else if (tree == nullptr) {
        msg_local_debug("PE", MSG_D_LEVEL_0, "%s", error.text().c_str());
      }
    }
  }
  if (!tree) tree = std::make_unique<UTN_MICRO_TNODES_DAG>();
  return *m_trees.emplace(cache_key, std::move(tree)).first->second;
}
