// VIDsolved and the VID and MOS power savings.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_debug.h"
#include "power/pdev/pdev_manager.h"

namespace {

// Picks the VID voltage whose static plus dynamic power, less MOS savings, is highest, or takes a
// fixed one, and derives the VID and MOS savings from that choice. Without static power it reports
// no savings, and with VID disabled it computes MOS savings alone. Otherwise it visits the
// voltages one by one, totalling the rails of each. The power maps are keyed by the voltage after
// ITD, which m_vid_voltages_mv pairs with the voltage as read.
double sum_of_rails(const std::unordered_map<UTN_MICRO_TNODES_ENUM, double>& power_by_rail_w) {
  double total_w = 0.0;
  for (const auto& rail : power_by_rail_w) total_w += rail.second;
  return total_w;
}

}  // namespace

// A fixed_vid_voltage_mv other than POWER_OPEN switches the worst-case search off; it is matched
// against voltages after ITD, not those as read.
void PDEV_MANAGER::compute_vid_and_mos_power_savings(
    const std::string& device_znum, UTN_MICRO_TNODES_ENUM power_model, UTN_MICRO_TNODES_ENUM speed_grade,
    bool restricted_device, THERMAL_CALC_MOS& mos_calculator, double unrealistic_total_thermal_power_w,
    const std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>& static_power_by_rails_w,
    const std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>&
        dynamic_power_by_rails_w,
    bool vid_enabled, int fixed_vid_voltage_mv, double& vid_power_savings_w, double& mos_power_savings_w,
    int& vid_voltage_solved_mv) const {
  // The outputs are set first because the early returns leave some of them at these values.
  vid_power_savings_w = 0.0;
  mos_power_savings_w = 0.0;
  vid_voltage_solved_mv = POWER_OPEN;
  pdev_debug(MSG_D_LEVEL_2, "VID CALC: Starting VID and MOS calculations.");

  if (static_power_by_rails_w.empty()) {
    pdev_debug(MSG_D_LEVEL_2, "VID CALC: No static power data available for the design.");
    if (!vid_enabled) return;
    pdev_debug(MSG_D_LEVEL_2,
               "VID CALC: VID algorithm is enabled, setting VIDsolved to highest VID voltage.");
    // The largest voltage after ITD; none (POWER_OPEN) when there are no voltages.
    const auto highest = std::max_element(m_vid_voltages_mv.begin(), m_vid_voltages_mv.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    if (highest != m_vid_voltages_mv.end()) vid_voltage_solved_mv = highest->second;
    return;
  }

  if (!vid_enabled) {
    pdev_debug(MSG_D_LEVEL_2, "VID CALC: VID algorithm is disabled. Calculating MOS savings.");
    // With one entry required, begin() is the only candidate, so its voltage key need not be
    // looked at.
    PDEV_ASSERT(static_power_by_rails_w.size() == 1);
    mos_power_savings_w =
        mos_calculator.calculate_power_savings(static_power_by_rails_w.begin()->second, true);
    PDEV_ASSERT(mos_power_savings_w >= 0.0);
    pdev_debug(MSG_D_LEVEL_2, "VID CALC: Completed VID and MOS calculations.");
    return;
  }

  // The worst case starts at the smallest positive double, so that only a
  // positive total can be chosen.
  double total_power_at_vid_wc_w = std::numeric_limits<double>::min();
  double total_dynamic_at_default_w = 0.0;
  double highest_total_dynamic_w = 0.0;
  bool any_voltage = false;
  // By ascending voltage as read, so that the lines come, and a missing
  // voltage stops, in the same order whatever the map's.
  std::vector<std::pair<int, int>> voltages_mv(m_vid_voltages_mv.begin(), m_vid_voltages_mv.end());
  std::sort(voltages_mv.begin(), voltages_mv.end());
  for (const auto& [vid_voltage_mv, vid_boosted_mv] : voltages_mv) {
    any_voltage = true;
    PDEV_ASSERT(vid_voltage_mv > 0);
    PDEV_ASSERT(vid_boosted_mv > 0);
    // For a voltage read as 850 that is 870 after ITD, both power maps are searched for 870, while
    // the correlation factor is set for 850.
    auto static_power_by_rail_for_vid_w = static_power_by_rails_w.find(vid_boosted_mv);
    PDEV_ASSERT(static_power_by_rail_for_vid_w != static_power_by_rails_w.end());
    // The correlation factor belongs to the voltage as read.
    set_combined_correlation_factor_for_mos_calculator(device_znum, power_model, speed_grade,
                                                       restricted_device, mos_calculator, vid_voltage_mv);
    // This must follow the setting of the correlation factor, which differs from one voltage to
    // the next.
    const double mos_savings_for_vid_w =
        mos_calculator.calculate_power_savings(static_power_by_rail_for_vid_w->second, true);
    PDEV_ASSERT(mos_savings_for_vid_w >= PAT_POWER_ZERO);

    const double total_static_w = sum_of_rails(static_power_by_rail_for_vid_w->second);
    double total_dynamic_w = 0.0;
    auto dynamic_power_by_rail_for_vid_w = dynamic_power_by_rails_w.find(vid_boosted_mv);
    // Static power is required for each voltage, but dynamic power may be missing and then counts
    // as 0 W.
    if (dynamic_power_by_rail_for_vid_w != dynamic_power_by_rails_w.end()) {
      total_dynamic_w = sum_of_rails(dynamic_power_by_rail_for_vid_w->second);
      // The default is recognised by its voltage after ITD; if it has no dynamic entry, its total
      // stays 0.
      if (vid_boosted_mv == m_default_vid_voltage_after_itd_mv) total_dynamic_at_default_w = total_dynamic_w;
      highest_total_dynamic_w = std::max(highest_total_dynamic_w, total_dynamic_w);
    }
    const double total_w = (total_dynamic_w + total_static_w) - mos_savings_for_vid_w;

    // With totals of 40 W at 800, 42 W at 850 and 42 W at 900, 850 replaces 800 and 900 then wins
    // the tie as the higher voltage. The tie test is explicit because the loop is sorted by
    // voltage as read, not after ITD.
    const bool chosen = fixed_vid_voltage_mv != POWER_OPEN
                            ? vid_boosted_mv == fixed_vid_voltage_mv
                            : total_w > total_power_at_vid_wc_w || (total_w == total_power_at_vid_wc_w &&
                                                                    vid_voltage_solved_mv < vid_boosted_mv);
    // These three values must change together, since the savings below combine them as figures of
    // one voltage.
    if (chosen) {
      mos_power_savings_w = mos_savings_for_vid_w;
      total_power_at_vid_wc_w = total_w;
      vid_voltage_solved_mv = vid_boosted_mv;
    }
    pdev_debug(
        MSG_D_LEVEL_2,
        "VID CALC: VID Voltage (mV): %d, Total Power (W): %f, Total Dynamic (W): %f, Total Static (W): %f, "
        "MOS Savings (W): %f",
        vid_boosted_mv, total_w, total_dynamic_w, total_static_w, mos_savings_for_vid_w);
  }
  // The search only accepts totals above its positive start, so a negative total can get here only
  // through a fixed voltage.
  if (any_voltage) PDEV_ASSERT(total_power_at_vid_wc_w >= 0.0);
  PDEV_ASSERT(mos_power_savings_w >= 0.0);
  // The voltage is still POWER_OPEN here if there were no voltages, no total was above the start,
  // or the fixed voltage matched none.
  PDEV_ASSERT(vid_voltage_solved_mv > 0);

  // The worst-case total already has the MOS savings taken off, so they are added back first. With
  // 50 W unrealistic, 12 W dynamic, 30 W static and 2 W MOS, the total is 40 W and the VID savings
  // are 50 - (2 + 40) = 8 W.
  vid_power_savings_w = unrealistic_total_thermal_power_w - (mos_power_savings_w + total_power_at_vid_wc_w);
  PDEV_ASSERT(vid_power_savings_w >= 0.0);
  pdev_debug(
      MSG_D_LEVEL_2,
      "VID CALC: VIDsolved (mV): %d, Unrealistic Total Thermal Power (W): %f, Worst Case Total Thermal Power "
      "less MOS (W): %f, VID Savings (W): %f, MOS Savings (W): %f",
      vid_voltage_solved_mv, unrealistic_total_thermal_power_w, total_power_at_vid_wc_w, vid_power_savings_w,
      mos_power_savings_w);

  // The default's total also took part in the maximum, so this difference cannot fall below zero.
  // A highest total of 15 W against 12 W at the default gives 3 W.
  const double total_dynamic_qor_adjustment_w = highest_total_dynamic_w - total_dynamic_at_default_w;
  PDEV_ASSERT(total_dynamic_qor_adjustment_w >= 0.0);
  pdev_debug(MSG_D_LEVEL_2, "VID CALC: QOR adjustment for total dynamic power: %f",
             total_dynamic_qor_adjustment_w);
  // The static share is what remains of the VID savings: 8 W less 3 W leaves 5 W. Both adjustments
  // are only logged and do not change the outputs.
  pdev_debug(MSG_D_LEVEL_2, "VID CALC: QOR adjustment for total static power: %f",
             vid_power_savings_w - total_dynamic_qor_adjustment_w);
  pdev_debug(MSG_D_LEVEL_2, "VID CALC: Completed VID and MOS calculations.");
}
