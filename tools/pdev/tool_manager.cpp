/*
 * Gives the tool read access to parsed die models and finds the default voltage of a VID branch.
 */
#include "tools/pdev/tool_manager.h"

#include "tools/pdev/tool_common.h"

const std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>*
TOOL_MANAGER::parsed_die_model(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const {
  // Only looks up the cache and parses nothing: null means this die and model ID are not in it.
  // The result points into the cache and is not the caller's to free.
  auto die_entry = m_category_cache.find(die);
  if (die_entry == m_category_cache.end()) return nullptr;
  auto model_entry = die_entry->second.find(model_id);
  return model_entry == die_entry->second.end() ? nullptr : &model_entry->second;
}

int TOOL_MANAGER::default_vid_voltage_mv(UTN_DAG_NODE vid_tnode) {
  for (UTN_DAG_NODE voltage : vid_tnode.get_children()) {
    const UTN_VARIANT value = voltage.get_stored_value();
    if (!value.holds_float() || value.get_float() != 1.0f) continue;
    std::string name = utn_get_debug_string(voltage.key());
    // Cuts a two-character unit, so 850MV becomes 850.
    if (name.size() >= 2) name.resize(name.size() - 2);
    return std::stoi(name);
  }
  return POWER_OPEN;
}
