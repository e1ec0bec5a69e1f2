// The power-device manager the question-level library asks: a PDEV_MANAGER
// that reaches the protected operations and members, as a device-specific
// manager of the suite does.
#pragma once

#include <string>

#include "power/pdev/pdev_manager.h"

namespace pdev::detail {

class FamilyManager : public PDEV_MANAGER {
 public:
  explicit FamilyManager(const std::string& family) : PDEV_MANAGER(family) {}

  using PDEV_MANAGER::compute_vid_and_mos_power_savings;
  using PDEV_MANAGER::find_category_table;
  using PDEV_MANAGER::get_combined_correlation_factor;
  using PDEV_MANAGER::get_die_bump_rail;
  using PDEV_MANAGER::get_leakage_scaler;
  using PDEV_MANAGER::get_vid_and_itd_tnodes;
  using PDEV_MANAGER::get_vid_scalers_for_utn_data;
  using PDEV_MANAGER::get_vid_utn_data;
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::mos_is_available;
  using PDEV_MANAGER::parse_die_model;
  using PDEV_MANAGER::PDEV_DIE_MODEL_CACHE;

  UTN_DAG_NODE som_root() const { return m_som_dag_root; }
  UTN_DAG_NODE mos_root() const { return m_mos_dag_root; }
  UTN_DAG_NODE vid_root() const { return m_vid_dag_root; }

  // The root of a die model's category data, as the manager's loader keeps it.
  UTN_DAG_NODE category_root(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const {
    return m_tnode_loader->fetch_micro_tnodes_dag(utn_get_debug_string(die), model_id, "category").get_root();
  }

  // The parsed molecules of a die model; null before it is parsed.
  const PDEV_DIE_MODEL_CACHE* parsed_die_model(UTN_MICRO_TNODES_ENUM die, const std::string& model_id) const {
    const auto die_entry = m_category_cache.find(die);
    if (die_entry == m_category_cache.end()) return nullptr;
    const auto model_entry = die_entry->second.find(model_id);
    return model_entry == die_entry->second.end() ? nullptr : &model_entry->second;
  }
};

}  // namespace pdev::detail
