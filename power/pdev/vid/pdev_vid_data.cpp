// The VID voltage data of a device: its VID voltages with static scalers,
// and its ITD parameters.
#include <limits>
#include <string>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/pdev_manager.h"

// Finds a device's VID and ITD nodes in the VID tree and turns them into numbers. The lookup
// answers false for a restricted device, an unknown name or a device without scalers, and then
// leaves both node outputs untouched, so the reading step needs a true answer first. That step
// takes each child of the VID node as one voltage with its scaler, then adds three ITD values and
// checks the finished record.
bool PDEV_MANAGER::get_vid_and_itd_tnodes(const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model,
                                          UTN_MICRO_TNODES_ENUM speed_grade, bool restricted_device,
                                          UTN_DAG_NODE& vid_tnode, UTN_DAG_NODE& itd_tnode) const {
  if (restricted_device) return false;
  const UTN_MICRO_TNODES_ENUM device_key = utn_get_utn_micro_tnodes_enum_by_string(device_znum);
  if (device_key == UTN_MICRO_TNODES_INVALID) return false;
  UTN_DAG_NODE device_node = m_vid_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_VID_SCALERS, device_key});
  if (device_node == nullptr) return false;
  // The tree path puts the speed grade before the power model.
  vid_tnode = device_node.move_to_dag_branch({speed_grade, power_model});
  // Once the device is known to have scalers, a missing branch is a failed check and no longer a
  // false answer.
  PDEV_ASSERT(vid_tnode != nullptr);
  itd_tnode = m_vid_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_ITD, device_key});
  PDEV_ASSERT(itd_tnode != nullptr);
  return true;
}

// Nothing in the record is reset here: the minimum must arrive as the largest int, the maximum as
// the smallest, and the default voltage as POWER_OPEN.
void PDEV_MANAGER::get_vid_utn_data(UTN_DAG_NODE vid_tnode, UTN_DAG_NODE itd_tnode,
                                    int default_vid_voltage_mv, PDEV_VID_UTN_DATA& vid_utn_data) const {
  for (UTN_DAG_NODE voltage_node : vid_tnode.get_children()) {
    // "<millivolts>MV": std::stoi throws for a name without a number and one
    // out of the int range; both reach the caller.
    std::string name = utn_get_debug_string(voltage_node.key());
    // "850MV" becomes "850" and then 850. The size test keeps the subtraction from wrapping around
    // on a shorter name.
    if (name.size() >= 2) name.resize(name.size() - 2);
    const int voltage_mv = std::stoi(name);
    const float scaler = get_utn_float(voltage_node);
    auto result = vid_utn_data.static_scalers.insert({voltage_mv, scaler});
    PDEV_ASSERT(result.second);
    vid_utn_data.min_voltage_mv = std::min(vid_utn_data.min_voltage_mv, voltage_mv);
    vid_utn_data.max_voltage_mv = std::max(vid_utn_data.max_voltage_mv, voltage_mv);
    // A scaler of exactly 1 marks the default voltage, and the check allows only one such entry.
    if (scaler == 1.0f) {
      PDEV_ASSERT(vid_utn_data.default_voltage_mv == POWER_OPEN);
      vid_utn_data.default_voltage_mv = voltage_mv;
    }
  }
  vid_utn_data.itd_voltage_cutoff_mv =
      get_utn_float(itd_tnode.get_child(UTN_MICRO_TNODES_ITD_VOLTAGE_CUTOFF));
  vid_utn_data.itd_temp_cutoff_c = get_utn_float(itd_tnode.get_child(UTN_MICRO_TNODES_ITD_TEMP_CUTOFF));
  vid_utn_data.itd_slope = get_utn_float(itd_tnode.get_child(UTN_MICRO_TNODES_ITD_SLOPE));

  PDEV_ASSERT(vid_utn_data.min_voltage_mv != std::numeric_limits<int>::max());
  PDEV_ASSERT(vid_utn_data.max_voltage_mv != std::numeric_limits<int>::min());
  // The strict comparison demands at least two different voltages.
  PDEV_ASSERT(vid_utn_data.min_voltage_mv < vid_utn_data.max_voltage_mv);
  PDEV_ASSERT(vid_utn_data.default_voltage_mv == default_vid_voltage_mv);
  PDEV_ASSERT(!vid_utn_data.static_scalers.empty());
  PDEV_ASSERT(vid_utn_data.itd_voltage_cutoff_mv != POWER_OPEN);
  PDEV_ASSERT(vid_utn_data.itd_temp_cutoff_c != POWER_OPEN);
  PDEV_ASSERT(vid_utn_data.itd_slope != POWER_OPEN);
}
