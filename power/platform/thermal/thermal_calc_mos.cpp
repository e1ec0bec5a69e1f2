/*
 * Scales each rail's static power by its stored sigma factor and returns the multiplier times the
 * gap between the linear sum and the root-sum-square of these spreads, so factors and multiplier
 * must be set first.
 */
#include "power/interfaces/thermal_calc_mos.h"

#include <algorithm>
#include <cmath>

THERMAL_CALC_MOS::THERMAL_CALC_MOS() = default;

THERMAL_CALC_MOS::~THERMAL_CALC_MOS() = default;

void THERMAL_CALC_MOS::clear() {
  m_rail_sigma_factors.clear();
  m_savings_multiplier = 0.0;
}

void THERMAL_CALC_MOS::set_rail_sigma_factor(UTN_MICRO_TNODES_ENUM rail, double sigma_factor) {
  m_rail_sigma_factors[rail] = sigma_factor;
}

void THERMAL_CALC_MOS::set_savings_multiplier(double multiplier) { m_savings_multiplier = multiplier; }

double THERMAL_CALC_MOS::calculate_power_savings(
    const std::unordered_map<UTN_MICRO_TNODES_ENUM, double>& static_power_by_rail_w, bool apply_mos) const {
  if (!apply_mos) return 0.0;
  double linear_sum = 0.0;
  double square_sum = 0.0;
  for (const auto& [rail, power_w] : static_power_by_rail_w) {
    auto sigma = m_rail_sigma_factors.find(rail);
    // A rail without a factor joins neither sum.
    if (sigma == m_rail_sigma_factors.end()) continue;
    const double spread_w = sigma->second * power_w;
    linear_sum += spread_w;
    square_sum += spread_w * spread_w;
  }
  // The linear sum bounds the root-sum-square from above; rounding must not
  // turn a zero difference negative.
  const double difference = std::max(0.0, linear_sum - std::sqrt(square_sum));
  // Spreads of 3 W and 4 W give 7 - 5 = 2 W before scaling; one rail alone gives zero.
  return m_savings_multiplier * difference;
}
