/*
 * Checks the savings made by combining the spreads of several rails. A rail's spread is its sigma
 * factor times its power, and the saving is the sum of the spreads less the root of the sum of
 * their squares, times the multiplier. Factors and multiplier are set on the calculator first,
 * then powers are passed per call with a flag that switches the saving on.
 */
#include "power/interfaces/thermal_calc_mos.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const UTN_MICRO_TNODES_ENUM k_rail_a = static_cast<UTN_MICRO_TNODES_ENUM>(1000001);
const UTN_MICRO_TNODES_ENUM k_rail_b = static_cast<UTN_MICRO_TNODES_ENUM>(1000002);
const UTN_MICRO_TNODES_ENUM k_rail_c = static_cast<UTN_MICRO_TNODES_ENUM>(1000003);

TEST(ThermalCalcMos, HandComputedSavings) {
  const struct {
    const char* name;
    double sigma_a, sigma_b, multiplier;
    double power_a_w, power_b_w;
    double expected_w;
  } cases[] = {
      // spreads 3 and 4: 7 - sqrt(9 + 16) = 2, times 0.5
      {"three_four_five", 0.3, 0.2, 0.5, 10.0, 20.0, 1.0},
      // spreads 1 and 3: 4 - sqrt(10), times 0.8
      {"unequal_spreads", 0.1, 0.15, 0.8, 10.0, 20.0, 0.8 * (4.0 - std::sqrt(10.0))},
      // one rail without power: nothing to combine
      {"one_rail", 0.1, 0.15, 1.0, 10.0, 0.0, 0.0},
      {"zero_multiplier", 0.3, 0.2, 0.0, 10.0, 20.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THERMAL_CALC_MOS calculator;
    calculator.set_rail_sigma_factor(k_rail_a, c.sigma_a);
    calculator.set_rail_sigma_factor(k_rail_b, c.sigma_b);
    calculator.set_savings_multiplier(c.multiplier);
    const double savings_w =
        calculator.calculate_power_savings({{k_rail_a, c.power_a_w}, {k_rail_b, c.power_b_w}}, true);
    EXPECT_NEAR(savings_w, c.expected_w, 1e-12);
    EXPECT_GE(savings_w, 0.0);
    // With the flag false the answer is exactly zero, whatever factors and multiplier are set.
    EXPECT_EQ(calculator.calculate_power_savings({{k_rail_a, c.power_a_w}, {k_rail_b, c.power_b_w}}, false),
              0.0);
  }
}

TEST(ThermalCalcMos, RailsWithoutSigmaCountZeroAndClearForgetsEverything) {
  THERMAL_CALC_MOS calculator;
  calculator.set_rail_sigma_factor(k_rail_a, 0.3);
  calculator.set_rail_sigma_factor(k_rail_b, 0.2);
  calculator.set_savings_multiplier(0.5);
  // The third rail has no sigma factor, so its 1000 W add no spread and the result stays 0.5 * (7
  // - 5) = 1.
  EXPECT_NEAR(
      calculator.calculate_power_savings({{k_rail_a, 10.0}, {k_rail_b, 20.0}, {k_rail_c, 1000.0}}, true), 1.0,
      1e-12);
  calculator.clear();
  // Set again after clear(), so that the zero below must come from the forgotten sigma factors and
  // not from a missing multiplier.
  calculator.set_savings_multiplier(0.5);
  EXPECT_EQ(calculator.calculate_power_savings({{k_rail_a, 10.0}, {k_rail_b, 20.0}}, true), 0.0);
}

TEST(ThermalCalcMos, NeverNegativeForManyEqualRails) {
  THERMAL_CALC_MOS calculator;
  calculator.set_savings_multiplier(1.0);
  std::unordered_map<UTN_MICRO_TNODES_ENUM, double> power_by_rail_w;
  for (int rail = 0; rail < 1000; ++rail) {
    const auto key = static_cast<UTN_MICRO_TNODES_ENUM>(2000000 + rail);
    calculator.set_rail_sigma_factor(key, 1e-3);
    // The large rail has a spread of 1e9, the others 1e-12 each. Together they add about 1e-9,
    // less than a double can resolve next to 1e9, so rounding alone could decide the sign of the
    // difference.
    power_by_rail_w[key] = rail == 0 ? 1e12 : 1e-9;  // one rail dominates: the difference is tiny
  }
  EXPECT_GE(calculator.calculate_power_savings(power_by_rail_w, true), 0.0);
}

}  // namespace
