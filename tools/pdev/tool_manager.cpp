#include "tools/pdev/tool_manager.h"

#include "tools/pdev/tool_common.h"

const std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>*
TOOL_MANAGER::parsed_die_model(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const {
  auto die_entry = m_category_cache.find(die);
  if (die_entry == m_category_cache.end()) return nullptr;
  auto model_entry = die_entry->second.find(model_id);
  return model_entry == die_entry->second.end() ? nullptr : &model_entry->second;
}

void TOOL_MANAGER::parse_die_model(UTN_MICRO_TNODES_ENUM die, const std::string& model_configuration) {
  // No topcell has the key INVALID: the lookup parses the die model, then
  // stops at the topcell level, which tells that the parse succeeded.
  const std::string model_id =
      get_model_id_for_die(die, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration);
  const std::string parsed_text = std::string("Could not find category cache entry for topcell ") +
                                  utn_get_debug_string(UTN_MICRO_TNODES_INVALID) + " under cache[" +
                                  utn_get_debug_string(die) + "][" + model_id + "].";
  try {
    get_full_category_info(UTN_MICRO_TNODES_INVALID, UTN_MICRO_TNODES_INVALID, die, model_configuration);
  } catch (const INTERNAL_ERROR& error) {
    if (error.text != parsed_text) throw;
  }
}

int TOOL_MANAGER::default_vid_voltage_mv(UTN_DAG_NODE vid_tnode) {
  for (UTN_DAG_NODE voltage : vid_tnode.get_children()) {
    const UTN_VARIANT value = voltage.get_stored_value();
    if (!value.holds_float() || value.get_float() != 1.0f) continue;
    std::string name = utn_get_debug_string(voltage.key());
    if (name.size() >= 2) name.resize(name.size() - 2);
    return std::stoi(name);
  }
  return POWER_OPEN;
}
