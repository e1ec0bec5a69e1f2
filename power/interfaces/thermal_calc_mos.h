/// @file
/// MOS calculator of the thermal library: the power that margin-of-safety
/// (MOS) analysis saves, from the static power of each package rail.
///
/// Model: each rail r carries a static power P_r with a spread sigma_r (its
/// sigma factor, a fraction of P_r). Adding the rails' worst cases counts
/// sum(sigma_r * P_r); the rails vary independently, so their statistical
/// (root-sum-square) combination is sqrt(sum((sigma_r * P_r)^2)). The savings
/// are the difference, times the savings multiplier (the correlation factor):
///
///     savings = multiplier * (sum(sigma_r * P_r) - sqrt(sum((sigma_r * P_r)^2)))
///
/// A rail without a sigma factor counts 0. The result is never negative for a
/// non-negative multiplier.
///
/// Thread safety: a calculator is not synchronised; use one per thread.
#pragma once

#include <unordered_map>

#include "power/interfaces/platform_export.h"
#include "power/interfaces/utn_dag.h"

/// The MOS calculator: a sigma factor per package rail and the savings
/// multiplier, with the model above.
class PDEV_PLATFORM_API THERMAL_CALC_MOS {
 public:
  THERMAL_CALC_MOS();
  virtual ~THERMAL_CALC_MOS();

  /// Forgets every rail sigma factor and resets the multiplier to 0.
  virtual void clear();
  /// Sets the sigma factor of `rail`, replacing an earlier one.
  virtual void set_rail_sigma_factor(UTN_MICRO_TNODES_ENUM rail, double sigma_factor);
  /// Sets the savings multiplier used by later calculations.
  virtual void set_savings_multiplier(double multiplier);
  /// The MOS savings in W for static power per package rail in W; 0 when
  /// `apply_mos` is false.
  virtual double calculate_power_savings(
      const std::unordered_map<UTN_MICRO_TNODES_ENUM, double>& static_power_by_rail_w, bool apply_mos) const;

 protected:
  /// The sigma factor of each package rail that has one.
  std::unordered_map<UTN_MICRO_TNODES_ENUM, double> m_rail_sigma_factors;
  /// The savings multiplier (the correlation factor).
  double m_savings_multiplier = 0.0;
};
