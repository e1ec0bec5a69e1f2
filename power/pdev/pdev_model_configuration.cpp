// Model configurations: which models a die and its topcells use.
#include "power/interfaces/mem.h"
#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "power/pdev/pdev_configuration_rollback.h"
#include "power/pdev/pdev_manager.h"
#include "power/pdev/pdev_model_id_memo.h"

void PDEV_MANAGER::load_model_configuration(const std::string& model_configuration_name) {
  // The configuration is fetched first; name and root change together, and
  // only when it has data.
  std::string name = model_configuration_name;
  const UTN_DAG_NODE root = m_tnode_loader->fetch_micro_tnodes_dag("model", name, "").get_root();
  if (root == nullptr) PDEV_REPORT_CONDITION(m_model_name_lookup != nullptr);
  m_model_configuration_name.swap(name);
  m_model_name_lookup = root;
  // A tree loaded now may sit where a freed one was: its root is no proof
  // that the answers remembered for that one still hold.
  m_model_id_memo->forget();
}

const std::string PDEV_MANAGER::get_model_id_for_die(UTN_MICRO_TNODES_ENUM die,
                                                     UTN_MICRO_TNODES_ENUM model_type,
                                                     const std::string& model_configuration_name) {
  const bool loads = pdev_loads_configuration(model_configuration_name, m_model_configuration_name);
  // Under the library mutex (a category lookup) an answer read before from
  // the same tree is taken from the memo, which that mutex guards.
  const bool memo = thr_mutex_is_held_by_this_thread(pdev_get_library_mutex());
  if (memo && !loads) {
    if (const std::string* known = m_model_id_memo->find(m_model_name_lookup, die, model_type)) return *known;
  }
  PDEV_CONFIGURATION_ROLLBACK rollback(m_model_configuration_name, m_model_name_lookup, loads);
  if (loads) load_model_configuration(model_configuration_name);
  PDEV_ASSERT(m_model_name_lookup != nullptr);
  UTN_DAG_NODE die_dag = m_model_name_lookup.get_child(die);
  PDEV_ASSERT(die_dag != nullptr);
  UTN_DAG_NODE die_as_topcell_dag = die_dag.get_child(die);
  PDEV_ASSERT(die_as_topcell_dag != nullptr);
  UTN_DAG_NODE type_child = die_as_topcell_dag.get_child(model_type);
  PDEV_ASSERT(type_child != nullptr);
  const UTN_VARIANT node_data = type_child.get_stored_value();
  PDEV_ASSERT(node_data.holds_string());
  std::string model_id(node_data.get_string());
  if (memo) m_model_id_memo->remember(m_model_name_lookup, die, model_type, model_id);
  return model_id;
}

void PDEV_MANAGER::retrieve_model_name_for_topcell(const std::string& model_configuration_name,
                                                   UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM topcell,
                                                   std::string& static_model, std::string& dynamic_model,
                                                   std::string& supply_map) {
  // Unlike the model-ID query, an empty name differs from a loaded one.
  const bool loads = model_configuration_name != m_model_configuration_name;
  PDEV_CONFIGURATION_ROLLBACK rollback(m_model_configuration_name, m_model_name_lookup, loads);
  if (loads) load_model_configuration(model_configuration_name);
  retrieve_model_name_for_topcell(die, topcell, static_model, dynamic_model, supply_map);
}

void PDEV_MANAGER::retrieve_model_name_for_topcell(UTN_MICRO_TNODES_ENUM die, UTN_MICRO_TNODES_ENUM topcell,
                                                   std::string& static_model, std::string& dynamic_model,
                                                   std::string& supply_map) const {
  PDEV_ASSERT(m_model_name_lookup != nullptr);
  UTN_DAG_NODE die_dag = m_model_name_lookup.get_child(die);
  PDEV_ASSERT(die_dag != nullptr);
  UTN_DAG_NODE topcell_dag = die_dag.get_child(topcell);
  PDEV_ASSERT(topcell_dag != nullptr);
  UTN_DAG_NODE static_child = topcell_dag.get_child(UTN_MICRO_TNODES_STATIC_MODEL);
  PDEV_ASSERT(static_child != nullptr);
  UTN_DAG_NODE dynamic_child = topcell_dag.get_child(UTN_MICRO_TNODES_DYNAMIC_MODEL);
  PDEV_ASSERT(dynamic_child != nullptr);
  UTN_DAG_NODE supply_map_child = topcell_dag.get_child(UTN_MICRO_TNODES_SUPPLY_MAP);
  PDEV_ASSERT(supply_map_child != nullptr);

  // Every value is checked before any output is assigned.
  UTN_VARIANT node_data = static_child.get_data();
  PDEV_ASSERT(node_data.holds_string());
  std::string static_name = node_data.get_string();
  node_data = dynamic_child.get_stored_value();
  PDEV_ASSERT(node_data.holds_string());
  std::string dynamic_name = node_data.get_string();
  node_data = supply_map_child.get_stored_value();
  PDEV_ASSERT(node_data.holds_string());
  std::string supply_map_name = node_data.get_string();
  static_model.swap(static_name);
  dynamic_model.swap(dynamic_name);
  supply_map.swap(supply_map_name);
}

bool PDEV_MANAGER::die_exists_in_package(UTN_MICRO_TNODES_ENUM die, const std::string& package) {
  std::string lower_case_package = package;
  stl_tolower(lower_case_package);
  return m_die_package_set.count({die, lower_case_package}) != 0;
}

float PDEV_MANAGER::get_utn_float(UTN_DAG_NODE node) const {
  PDEV_ASSERT(node != nullptr);
  PDEV_ASSERT(node->is_leaf());
  const UTN_VARIANT variant = node.get_stored_value();
  PDEV_ASSERT(variant.holds_float());
  return variant.get_float();
}
