/*
 * Checks how compute_vid_and_mos_power_savings picks a voltage and splits the savings between VID
 * and MOS. The fixture sets the voltages and default on the manager directly, and a scripted
 * calculator supplies the MOS savings, so totals can be worked out by hand. For each voltage the
 * total is dynamic plus static less MOS; the highest total wins unless a fixed voltage is given.
 * VID savings are the unrealistic total less the MOS savings and the chosen total. run() makes the
 * call and sorts the captured debug lines, which the tests compare in order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/power/pdev/device_data_fixture.h"

namespace {

using POWER = std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>>;

// A calculator whose savings are scripted by the static power of rail A.
class SCRIPTED_CALCULATOR : public THERMAL_CALC_MOS {
 public:
  // The map is keyed by rail A's static power as an exact double. That works because the tests'
  // literals reach the calculator unchanged.
  SCRIPTED_CALCULATOR(UTN_MICRO_TNODES_ENUM rail_a, std::map<double, double> savings_by_rail_a_w)
      : m_rail_a(rail_a), m_savings_by_rail_a_w(std::move(savings_by_rail_a_w)) {}
  double calculate_power_savings(
      const std::unordered_map<UTN_MICRO_TNODES_ENUM, double>& static_power_by_rail_w,
      bool apply_mos) const override {
    EXPECT_TRUE(apply_mos);
    ++calculations;
    // Both lookups use at(), so a missing rail A or an unscripted power throws instead of giving
    // zero savings.
    return m_savings_by_rail_a_w.at(static_power_by_rail_w.at(m_rail_a));
  }
  // Recorded in call order, which lets a test check that voltages are handled in ascending order.
  void set_savings_multiplier(double multiplier) override { multipliers.push_back(multiplier); }
  mutable int calculations = 0;
  std::vector<double> multipliers;

 private:
  UTN_MICRO_TNODES_ENUM m_rail_a;
  std::map<double, double> m_savings_by_rail_a_w;
};

// The worked example: voltages {800: 805, 850: 853, 950: 950}, default 853;
// static {805: A 10 B 2, 853: A 11 B 2.5, 950: A 13 B 3}; dynamic A 20, 22, 25;
// the calculator saves 1.0, 1.2 and 1.5. Totals (dynamic + static - MOS):
// 31.0, 34.3 and 39.5.
class VidPowerSavingsTest : public DeviceDataTest {
 protected:
  void SetUp() override {
    manager = open();
    // Maps each voltage as read to its voltage after ITD; the default is given after ITD. The
    // power tables below are keyed by the second kind, so 805 and not 800.
    manager->set_vid_voltages({{800, 805}, {850, 853}, {950, 950}}, 853);
    const UTN_MICRO_TNODES_ENUM a = key("RAIL_A"), b = key("RAIL_B");
    static_power = {{805, {{a, 10.0}, {b, 2.0}}}, {853, {{a, 11.0}, {b, 2.5}}}, {950, {{a, 13.0}, {b, 3.0}}}};
    // Rail B has no dynamic power here; it adds to the static totals only.
    dynamic_power = {{805, {{a, 20.0}}}, {853, {{a, 22.0}}}, {950, {{a, 25.0}}}};
  }

  struct RESULT {
    // -99 is a value no test expects, so an output the call leaves unwritten shows up as a
    // failure.
    double vid_savings_w = -99.0;
    double mos_savings_w = -99.0;
    int solved_mv = -99;
    std::vector<std::string> vid_calc_lines;
    std::vector<std::string> other_lines;
  };

  RESULT run(const POWER& static_w, const POWER& dynamic_w, bool vid_enabled, int fixed_mv,
             double unrealistic_w = 50.0) {
    RESULT result;
    // Has to exist before the call, since it collects the lines written from then on.
    CAPTURED_DEBUG_LINES captured;
    manager->compute_vid_and_mos_power_savings("dev1", key("PM1"), key("SG1"), false, calculator,
                                               unrealistic_w, static_w, dynamic_w, vid_enabled, fixed_mv,
                                               result.vid_savings_w, result.mos_savings_w, result.solved_mv);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    for (const std::string& text : captured.texts("PDEV")) {
      (text.rfind("VID CALC: ", 0) == 0 ? result.vid_calc_lines : result.other_lines).push_back(text);
    }
    return result;
  }

  // The per-voltage line for a voltage after ITD, in the map's order.
  // The line of each voltage, by ascending voltage as read.
  static std::vector<std::string> voltage_lines() {
    // The static figure sums both rails: 10 + 2 = 12 at 805, which gives 20 + 12 - 1 = 31.
    return {
        "VID CALC: VID Voltage (mV): 805, Total Power (W): 31.000000, Total Dynamic (W): 20.000000, Total "
        "Static (W): 12.000000, MOS Savings (W): 1.000000",
        "VID CALC: VID Voltage (mV): 853, Total Power (W): 34.300000, Total Dynamic (W): 22.000000, Total "
        "Static (W): 13.500000, MOS Savings (W): 1.200000",
        "VID CALC: VID Voltage (mV): 950, Total Power (W): 39.500000, Total Dynamic (W): 25.000000, Total "
        "Static (W): 16.000000, MOS Savings (W): 1.500000",
    };
  }

  std::unique_ptr<DEVICE_TEST_MANAGER> manager;
  // This initializer runs while the fixture is constructed, before SetUp. Its keys 10, 11 and 13
  // are rail A's static power at 805, 853 and 950.
  SCRIPTED_CALCULATOR calculator{key("RAIL_A"), {{10.0, 1.0}, {11.0, 1.2}, {13.0, 1.5}}};
  POWER static_power;
  POWER dynamic_power;
};

TEST_F(VidPowerSavingsTest, WorstCaseVoltageIsSolved) {
  // POWER_OPEN as the fixed voltage means that none is fixed, so the highest total decides: 39.5
  // at 950.
  const RESULT result = run(static_power, dynamic_power, true, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, 950);
  EXPECT_DOUBLE_EQ(result.mos_savings_w, 1.5);
  EXPECT_DOUBLE_EQ(result.vid_savings_w, 9.0);  // 50 - (1.5 + 39.5)

  std::vector<std::string> expected = {"VID CALC: Starting VID and MOS calculations."};
  for (const std::string& line : voltage_lines()) expected.push_back(line);
  // The two adjustments add up to the VID savings, 3 + 6 = 9. The dynamic one equals 25 W at 950
  // less 22 W at the default 853.
  expected.insert(
      expected.end(),
      {"VID CALC: VIDsolved (mV): 950, Unrealistic Total Thermal Power (W): 50.000000, Worst Case Total "
       "Thermal Power less MOS (W): 39.500000, VID Savings (W): 9.000000, MOS Savings (W): 1.500000",
       "VID CALC: QOR adjustment for total dynamic power: 3.000000",
       "VID CALC: QOR adjustment for total static power: 6.000000",
       "VID CALC: Completed VID and MOS calculations."});
  EXPECT_EQ(result.vid_calc_lines, expected);
  // One availability line and one correlation factor (of the voltage as read) per voltage.
  EXPECT_EQ(result.other_lines, std::vector<std::string>(3, "MOS is enabled for the selected device."));
  // 800, 850 and 950 mV as read.
  EXPECT_EQ(calculator.multipliers, (std::vector<double>{0.7f, 0.8f, 0.9f}));
}

TEST_F(VidPowerSavingsTest, FixedVoltageIsTakenWhateverItsTotal) {
  // 853 totals 34.3 W, less than the 39.5 W at 950, yet it is taken because it is fixed.
  const RESULT result = run(static_power, dynamic_power, true, 853);
  EXPECT_EQ(result.solved_mv, 853);
  EXPECT_DOUBLE_EQ(result.mos_savings_w, 1.2);
  EXPECT_NEAR(result.vid_savings_w, 14.5, 1e-12);  // 50 - (1.2 + 34.3)

  // A voltage as read is no voltage after ITD.
  EXPECT_EQ(error_of([&] { run(static_power, dynamic_power, true, 850); }), "vid_voltage_solved_mv > 0");
}

TEST_F(VidPowerSavingsTest, EqualTotalsGoToTheHigherVoltage) {
  const UTN_MICRO_TNODES_ENUM a = key("RAIL_A");
  // 805: 20 + 12 - 1.0 = 31; 853: 10 + 13.5 - 1.2 = 22.3; 950: 16.5 + 16 - 1.5 = 31.
  POWER dynamic = {{805, {{a, 20.0}}}, {853, {{a, 10.0}}}, {950, {{a, 16.5}}}};
  // All the terms of both 31 W totals are exact in binary, so this is a true tie and not one
  // decided by rounding.
  const RESULT result = run(static_power, dynamic, true, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, 950);
  EXPECT_DOUBLE_EQ(result.mos_savings_w, 1.5);
}

TEST_F(VidPowerSavingsTest, VoltageWithoutDynamicPowerCountsStaticLessMos) {
  POWER dynamic = dynamic_power;
  // Missing dynamic power counts as 0 W, whereas missing static power for a voltage stops the
  // call, as DataThatStops shows.
  dynamic.erase(950);
  const RESULT result = run(static_power, dynamic, true, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, 853);  // 950 now totals 16 - 1.5 = 14.5
  EXPECT_NEAR(result.vid_savings_w, 50.0 - (1.2 + 34.3), 1e-12);
}

TEST_F(VidPowerSavingsTest, WithoutStaticPowerData) {
  RESULT result = run({}, dynamic_power, true, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, 950);
  EXPECT_EQ(result.vid_savings_w + result.mos_savings_w, 0.0);
  // There is no "Completed" line: without static power the call ends early.
  EXPECT_EQ(result.vid_calc_lines,
            (std::vector<std::string>{
                "VID CALC: Starting VID and MOS calculations.",
                "VID CALC: No static power data available for the design.",
                "VID CALC: VID algorithm is enabled, setting VIDsolved to highest VID voltage."}));

  // The highest voltage a derived manager put there, even below -1; none
  // leaves VIDsolved open.
  manager->set_vid_voltages({{5, -7}, {6, -3}}, -3);
  EXPECT_EQ(run({}, dynamic_power, true, POWER_OPEN).solved_mv, -3);
  manager->set_vid_voltages({}, POWER_OPEN);
  EXPECT_EQ(run({}, dynamic_power, true, POWER_OPEN).solved_mv, -1);
  manager->set_vid_voltages({{800, 805}, {850, 853}, {950, 950}}, 853);

  // With VID off there is no fallback to the highest voltage, so VIDsolved stays open.
  result = run({}, dynamic_power, false, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, -1);
  EXPECT_EQ(result.vid_savings_w + result.mos_savings_w, 0.0);
  EXPECT_EQ(result.vid_calc_lines,
            (std::vector<std::string>{"VID CALC: Starting VID and MOS calculations.",
                                      "VID CALC: No static power data available for the design."}));
}

TEST_F(VidPowerSavingsTest, MosOnlyWhenVidIsOff) {
  // With VID off exactly one static entry is accepted. Its key 805 is not reported as solved; only
  // its rails matter, and rail A at 10 W scripts 1.0 W of MOS savings.
  const RESULT result = run({{805, static_power.at(805)}}, dynamic_power, false, POWER_OPEN);
  EXPECT_EQ(result.solved_mv, -1);
  EXPECT_EQ(result.vid_savings_w, 0.0);
  EXPECT_EQ(result.mos_savings_w, 1.0);
  // The multiplier belongs to a VID voltage, and none is evaluated here.
  EXPECT_TRUE(calculator.multipliers.empty());
  EXPECT_EQ(result.vid_calc_lines,
            (std::vector<std::string>{"VID CALC: Starting VID and MOS calculations.",
                                      "VID CALC: VID algorithm is disabled. Calculating MOS savings.",
                                      "VID CALC: Completed VID and MOS calculations."}));
  EXPECT_EQ(error_of([&] { run(static_power, dynamic_power, false, POWER_OPEN); }),
            "static_power_by_rails_w.size() == 1");
}

TEST_F(VidPowerSavingsTest, DataThatStops) {
  const UTN_MICRO_TNODES_ENUM a = key("RAIL_A");
  POWER missing_voltage = static_power;
  missing_voltage.erase(853);
  // Holds rail A only, so scripted savings equal to its power bring a total to exactly 0: 10 - 10
  // at 805.
  POWER zero_static = {{805, {{a, 10.0}}}, {853, {{a, 11.0}}}, {950, {{a, 13.0}}}};
  const struct {
    const char* name;
    POWER static_w;
    POWER dynamic_w;
    int fixed_mv;
    // At 40 W the VID savings would be 40 - (1.5 + 39.5) = -1, which stops the call.
    double unrealistic_w;
    // Savings above the static power make a total negative: 12 against 11 W at 853 gives -1 when
    // that voltage is fixed.
    std::map<double, double> savings;
    // The row with a NaN at 853 stops because a comparison with NaN is false. It reaches the
    // adjustment check since 853 is the default, while 950 is still solved.
    const char* expected;
  } cases[] = {
      {"voltage_without_static_power",
       missing_voltage,
       dynamic_power,
       POWER_OPEN,
       50.0,
       {{10.0, 1.0}, {11.0, 1.2}, {13.0, 1.5}},
       "static_power_by_rail_for_vid_w != static_power_by_rails_w.end()"},
      {"negative_mos_savings",
       static_power,
       dynamic_power,
       POWER_OPEN,
       50.0,
       {{10.0, -1.0}, {11.0, 1.2}, {13.0, 1.5}},
       "mos_savings_for_vid_w >= PAT_POWER_ZERO"},
      {"unrealistic_total_too_low",
       static_power,
       dynamic_power,
       POWER_OPEN,
       40.0,
       {{10.0, 1.0}, {11.0, 1.2}, {13.0, 1.5}},
       "vid_power_savings_w >= 0.0"},
      {"every_total_zero",
       zero_static,
       {},
       POWER_OPEN,
       50.0,
       {{10.0, 10.0}, {11.0, 11.0}, {13.0, 13.0}},
       "vid_voltage_solved_mv > 0"},
      {"fixed_voltage_with_negative_total",
       zero_static,
       {},
       853,
       50.0,
       {{10.0, 10.0}, {11.0, 12.0}, {13.0, 13.0}},
       "total_power_at_vid_wc_w >= 0.0"},
      {"dynamic_power_not_a_number",
       static_power,
       {{805, {{a, 20.0}}}, {853, {{a, std::numeric_limits<double>::quiet_NaN()}}}, {950, {{a, 25.0}}}},
       POWER_OPEN,
       50.0,
       {{10.0, 1.0}, {11.0, 1.2}, {13.0, 1.5}},
       "total_dynamic_qor_adjustment_w >= 0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row scripts its own savings, so the call is made here and not through run(), which uses
    // the fixture's calculator.
    SCRIPTED_CALCULATOR scripted(a, c.savings);
    double vid_savings_w = 0, mos_savings_w = 0;
    int solved_mv = 0;
    EXPECT_EQ(error_of([&] {
                manager->compute_vid_and_mos_power_savings(
                    "dev1", key("PM1"), key("SG1"), false, scripted, c.unrealistic_w, c.static_w, c.dynamic_w,
                    true, c.fixed_mv, vid_savings_w, mos_savings_w, solved_mv);
              }),
              c.expected);
  }
}

TEST_F(VidPowerSavingsTest, MosOffLeavesTheMultiplierAlone) {
  manager->set_mos_disabled(true);
  const RESULT result = run(static_power, dynamic_power, true, POWER_OPEN);
  // Turning MOS off changes the debug line and skips the multiplier; the calculator is still
  // asked, so 950 is solved as before.
  EXPECT_EQ(result.solved_mv, 950);
  EXPECT_TRUE(calculator.multipliers.empty());
  EXPECT_EQ(result.other_lines, std::vector<std::string>(3, "MOS is disabled for the selected device."));
}

}  // namespace
