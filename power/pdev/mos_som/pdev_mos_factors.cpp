// MOS availability, sigma and correlation factors, and the set-up of the MOS
// calculator.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_debug.h"
#include "power/pdev/pdev_manager.h"

namespace {

// Passes the verdict straight through after tracing it, so mos_is_available can wrap each of its
// returns in this call and leave exactly one debug line per answer.
bool mos_verdict(bool available) {
  pdev_debug(MSG_D_LEVEL_2, available ? "MOS is enabled for the selected device."
                                      : "MOS is disabled for the selected device.");
  return available;
}

}  // namespace

// Narrows the question step by step: the manager's own flag, the family-wide support value, the
// device name, then the device's entry. A missing family-wide node is broken data and stops the
// run, whereas an unknown device name or a device without an entry is an ordinary "no".
bool PDEV_MANAGER::mos_is_available(const std::string& device_znum, bool restricted_device) const {
  // Answered first, so a manager with MOS switched off never looks at the data set.
  if (m_mos_disabled) return mos_verdict(false);
  PDEV_ASSERT(m_mos_dag_root != nullptr);
  UTN_DAG_NODE mos_supported_branch =
      m_mos_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SUPPORTED});
  PDEV_ASSERT(mos_supported_branch != nullptr);
  // Only an exact zero means unsupported; any other value lets the device checks go on.
  if (get_utn_float(mos_supported_branch) == 0.0f) return mos_verdict(false);
  // Tested before the conversion below, so that a name without a key ends as "no" and is never
  // converted.
  if (!utn_exists_utn_micro_tnodes_enum_by_string(device_znum)) return mos_verdict(false);
  const UTN_MICRO_TNODES_ENUM device_key = utn_get_utn_micro_tnodes_enum_by_string(device_znum);
  UTN_DAG_NODE device_branch =
      m_mos_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_DEVICES, device_key});
  if (device_branch == nullptr) return mos_verdict(false);
  const float device_enable = get_utn_float(device_branch);
  // The enable value counts for restricted devices only. With an entry of 0, a restricted device
  // gets false and an unrestricted one true; with an entry of 1 both get true.
  if (restricted_device && device_enable == 0.0f) return mos_verdict(false);
  return mos_verdict(true);
}

double PDEV_MANAGER::get_sigma_factor_for_pkg_rail(UTN_MICRO_TNODES_ENUM device_znum,
                                                   UTN_MICRO_TNODES_ENUM package_ball) const {
  // Decided before any lookup, so this rail needs no entry in the data set.
  if (package_ball == UTN_MICRO_TNODES_NO_SIGMA_RAIL) return 0.0;
  PDEV_ASSERT(m_mos_dag_root != nullptr);
  UTN_DAG_NODE mos_sigma_factor_branch = m_mos_dag_root.move_to_dag_branch(
      {UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_SIGMA_FACTOR, device_znum, package_ball});
  PDEV_ASSERT_WITH_DEBUG(mos_sigma_factor_branch != nullptr,
                         "Could not find MOS sigma factor for (Product zNumber, Package Ball): (%s, %s)",
                         utn_get_debug_string(device_znum), utn_get_debug_string(package_ball));
  return get_utn_float(mos_sigma_factor_branch);
}

// Looks the factor up by device, speed grade, power model and voltage. The speed grade comes
// before the power model in the data path, the reverse of the parameter order; both have the same
// type, so the compiler would not notice a swap.
double PDEV_MANAGER::get_combined_correlation_factor(UTN_MICRO_TNODES_ENUM device_znum,
                                                     UTN_MICRO_TNODES_ENUM power_model,
                                                     UTN_MICRO_TNODES_ENUM speed_grade,
                                                     int vid_voltage_mv) const {
  // Voltages are stored under names, so 750 becomes the key named "750MV". POWER_OPEN has to be
  // caught first, since it is -1 and would otherwise be looked up as "-1MV".
  const UTN_MICRO_TNODES_ENUM vid_key =
      vid_voltage_mv == POWER_OPEN
          ? UTN_MICRO_TNODES_DEFAULT
          : utn_get_utn_micro_tnodes_enum_by_string(std::to_string(vid_voltage_mv) + "MV");
  UTN_DAG_NODE mos_correlation_factor_branch =
      m_mos_dag_root.move_to_dag_branch({UTN_MICRO_TNODES_MOS, UTN_MICRO_TNODES_MOS_CORRELATION_FACTOR,
                                         device_znum, speed_grade, power_model, vid_key});
  PDEV_ASSERT_WITH_DEBUG(
      mos_correlation_factor_branch != nullptr,
      "Could not find MOS correlation factor for (Product zNumber, Speed Grade, Power Model, VID Voltage): "
      "(%s, %s, %s, %s)",
      utn_get_debug_string(device_znum), utn_get_debug_string(speed_grade), utn_get_debug_string(power_model),
      utn_get_debug_string(vid_key));
  return get_utn_float(mos_correlation_factor_branch);
}

void PDEV_MANAGER::populate_mos_calculator(UTN_MICRO_TNODES_ENUM device_znum,
                                           UTN_MICRO_TNODES_ENUM power_model,
                                           UTN_MICRO_TNODES_ENUM speed_grade,
                                           const std::unordered_set<UTN_MICRO_TNODES_ENUM>& package_rails,
                                           THERMAL_CALC_MOS& mos_calculator, int vid_voltage_mv) const {
  // Every factor is read before the calculator is touched, so that a missing
  // one leaves it as it was; the rails go by name, so that the same one is
  // named when several lack a factor.
  std::vector<std::pair<UTN_MICRO_TNODES_ENUM, double>> sigma_factors;
  sigma_factors.reserve(package_rails.size());
  // The zeros are placeholders; each is overwritten by the lookup loop once the rails are in
  // order.
  for (UTN_MICRO_TNODES_ENUM rail : package_rails) sigma_factors.emplace_back(rail, 0.0);
  std::sort(sigma_factors.begin(), sigma_factors.end(), [](const auto& a, const auto& b) {
    const int order = std::strcmp(utn_get_debug_string(a.first), utn_get_debug_string(b.first));
    // The numeric key breaks ties between equal names, which gives distinct rails a fixed order
    // however the unordered set iterates.
    return order != 0 ? order < 0 : a.first < b.first;
  });
  for (auto& [rail, sigma_factor] : sigma_factors)
    sigma_factor = get_sigma_factor_for_pkg_rail(device_znum, rail);
  const double multiplier =
      get_combined_correlation_factor(device_znum, power_model, speed_grade, vid_voltage_mv);
  // Drops what an earlier set-up left, so rails outside package_rails do not keep old factors. It
  // has to stay below the lookups above, because those can stop the run.
  mos_calculator.clear();
  for (const auto& [rail, sigma_factor] : sigma_factors)
    mos_calculator.set_rail_sigma_factor(rail, sigma_factor);
  mos_calculator.set_savings_multiplier(multiplier);
}

void PDEV_MANAGER::set_combined_correlation_factor_for_mos_calculator(
    const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
    bool restricted_device, THERMAL_CALC_MOS& mos_calculator, int vid_voltage_mv) const {
  // An unavailable device is not an error here: the multiplier that the calculator already has
  // stays in force.
  if (!mos_is_available(device_znum, restricted_device)) return;
  // Relies on the check above, which has already established that the name has a key.
  const UTN_MICRO_TNODES_ENUM device_znum_enum = utn_get_utn_micro_tnodes_enum_by_string(device_znum);
  PDEV_ASSERT(device_znum_enum != UTN_MICRO_TNODES_INVALID);
  // Only the multiplier is set; the sigma factors are the business of populate_mos_calculator.
  mos_calculator.set_savings_multiplier(
      get_combined_correlation_factor(device_znum_enum, power_model, speed_grade, vid_voltage_mv));
}
