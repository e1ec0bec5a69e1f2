// The manager the tool works through: a PDEV_MANAGER that may reach the
// protected members and operations, as a device-specific manager does.
#pragma once

#include <string>
#include <unordered_map>

#include "power/pdev/pdev_manager.h"

class TOOL_MANAGER : public PDEV_MANAGER {
 public:
  explicit TOOL_MANAGER(const std::string& family) : PDEV_MANAGER(family) {}

  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::get_combined_correlation_factor;
  using PDEV_MANAGER::get_die_bump_rail;
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::mos_is_available;

  UTN_DAG_NODE som_root() const { return m_som_dag_root; }
  UTN_DAG_NODE mos_root() const { return m_mos_dag_root; }
  UTN_DAG_NODE vid_root() const { return m_vid_dag_root; }
  UTN_DAG_NODE model_configuration_root() const { return m_model_name_lookup; }

  // The category data root of a die model, as the loader has it.
  UTN_DAG_NODE category_root(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const {
    return m_tnode_loader->fetch_micro_tnodes_dag(utn_get_debug_string(die), model_id, "category").get_root();
  }

  // The parsed molecules of one die model: topcell to molecule to info.
  const std::unordered_map<UTN_MICRO_TNODES_ENUM,
                           std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>*
  parsed_die_model(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const;

  // The VID voltage of `vid_tnode` whose static scaler is exactly 1.0 (the
  // default), or POWER_OPEN. A voltage name without a number throws as the
  // library's reader does.
  static int default_vid_voltage_mv(UTN_DAG_NODE vid_tnode);

  using PDEV_MANAGER::parse_die_model;
};
