/*
 * Checks how get_vid_scalers_for_utn_data turns a VID record and a temperature into voltages after
 * ITD and into static and dynamic scalers keyed by those voltages. Below the temperature cutoff a
 * voltage gains a boost from slope, headroom under the voltage cutoff and temperature difference,
 * rounded up to whole mV. The call also stores the voltage map and the boosted default in the
 * manager, and it replaces both those members and the two output maps. When the record is
 * inconsistent it stops, and the outputs and members keep what the call before left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/power/pdev/device_data_fixture.h"
#include "tests/support/vid_example.h"

namespace {

using SCALERS = std::unordered_map<int, std::tuple<float, bool>>;

// Works in float, as the expected values are compared exactly. The casts also prevent integer
// division, which would turn 805 / 850 into 0.
float squared_ratio(int numerator, int denominator) {
  const float r = static_cast<float>(numerator) / static_cast<float>(denominator);
  return r * r;
}

using VidScalersTest = DeviceDataTest;

// At 0 C the boosts are 2/1000 x headroom x 25: 5 at 800 mV (100 mV
// headroom), 2.5 rounded up to 3 at 850 mV, 0 at 950 mV (above the cutoff).
TEST_F(VidScalersTest, BoostAtLowTemperature) {
  auto manager = open();
  // Key 1 is a stale entry missing from the expected maps, so the call has to clear what it is
  // given.
  SCALERS static_scalers = {{1, {9.0f, false}}}, dynamic_scalers = {{1, {9.0f, false}}};
  manager->get_vid_scalers_for_utn_data(0.0f, vid_worked_example(), static_scalers, dynamic_scalers);

  EXPECT_EQ(manager->get_vid_voltages_mv(),
            (std::unordered_map<int, int>{{800, 805}, {850, 853}, {950, 950}}));
  EXPECT_EQ(manager->default_vid_voltage_after_itd_mv(), 853);
  // Multiplied step by step in this order, since squaring the ratio first could round to a
  // different float.
  const float at_853 = (1.0f * (853.0f / 850.0f)) * (853.0f / 850.0f);
  // The entry at 850 is the default as read, kept as a reference with scaler 1.0 and flag false;
  // voltages after ITD carry true. Static scalers grow by the square of each voltage's own ratio,
  // 805/800.
  EXPECT_EQ(static_scalers, (SCALERS{{805, {(0.9f * (805.0f / 800.0f)) * (805.0f / 800.0f), true}},
                                     {850, {1.0f, false}},
                                     {853, {at_853, true}},
                                     {950, {1.1f, true}}}));
  // Dynamic scalers are relative to the default as read, so 805 is compared with 850 and not with
  // 800.
  EXPECT_EQ(dynamic_scalers, (SCALERS{{805, {squared_ratio(805, 850), true}},
                                      {850, {1.0f, false}},
                                      {853, {squared_ratio(853, 850), true}},
                                      {950, {squared_ratio(950, 850), true}}}));
}

TEST_F(VidScalersTest, NoBoostAtOrAboveTheTemperatureCutoff) {
  auto manager = open();
  // 25 C is the cutoff itself: the boost applies only below it.
  for (float temperature_c : {25.0f, 85.0f}) {
    SCOPED_TRACE(temperature_c);
    SCALERS static_scalers, dynamic_scalers;
    manager->get_vid_scalers_for_utn_data(temperature_c, vid_worked_example(), static_scalers,
                                          dynamic_scalers);
    EXPECT_EQ(manager->get_vid_voltages_mv(),
              (std::unordered_map<int, int>{{800, 800}, {850, 850}, {950, 950}}));
    EXPECT_EQ(manager->default_vid_voltage_after_itd_mv(), 850);
    // The default's reference entry and its unboosted entry share a key; the flag ends true.
    EXPECT_EQ(static_scalers, (SCALERS{{800, {0.9f, true}}, {850, {1.0f, true}}, {950, {1.1f, true}}}));
    EXPECT_EQ(dynamic_scalers, (SCALERS{{800, {squared_ratio(800, 850), true}},
                                        {850, {1.0f, true}},
                                        {950, {squared_ratio(950, 850), true}}}));
  }
}

TEST_F(VidScalersTest, SecondCallReplacesEverything) {
  auto manager = open();
  SCALERS static_scalers, dynamic_scalers;
  manager->get_vid_scalers_for_utn_data(0.0f, vid_worked_example(), static_scalers, dynamic_scalers);
  PDEV_MANAGER::PDEV_VID_UTN_DATA other = vid_worked_example();
  // A slope of 0 gives no boost even at 0 C, so 700 and 1000 stay as they are. The default 700
  // shares its key with its reference entry, which leaves two entries per map.
  other.static_scalers = {{700, 1.0f}, {1000, 1.2f}};
  other.default_voltage_mv = 700;
  other.itd_slope = 0.0f;
  manager->get_vid_scalers_for_utn_data(0.0f, other, static_scalers, dynamic_scalers);
  EXPECT_EQ(manager->get_vid_voltages_mv(), (std::unordered_map<int, int>{{700, 700}, {1000, 1000}}));
  EXPECT_EQ(manager->default_vid_voltage_after_itd_mv(), 700);
  EXPECT_EQ(static_scalers.size(), 2u);
  EXPECT_EQ(dynamic_scalers.size(), 2u);
}

TEST_F(VidScalersTest, InconsistentDataStops) {
  auto manager = open();
  // Works on a copy of the worked example and returns it, so each row differs from valid data by
  // its own change only.
  const auto with = [](auto change) {
    PDEV_MANAGER::PDEV_VID_UTN_DATA data = vid_worked_example();
    change(data);
    return data;
  };
  const struct {
    const char* name;
    PDEV_MANAGER::PDEV_VID_UTN_DATA data;
    // One condition catches three bad boosts: a negative one, a NaN and one too large for an int.
    const char* expected;
  } cases[] = {
      {"negative_slope", with([](auto& d) { d.itd_slope = -2.0f; }), "itd_boost_mv >= 0"},
      {"boost_not_a_number", with([](auto& d) { d.itd_slope = std::numeric_limits<float>::quiet_NaN(); }),
       "itd_boost_mv >= 0"},
      {"boost_beyond_int", with([](auto& d) { d.itd_slope = 3e38f; }), "itd_boost_mv >= 0"},
      {"default_scaler_not_one", with([](auto& d) { d.static_scalers[850] = 0.99f; }), "vid_scaler == 1.0"},
      {"no_default", with([](auto& d) { d.default_voltage_mv = POWER_OPEN; }),
       "vid_utn_data.default_voltage_mv > 0"},
      {"empty", with([](auto& d) { d.static_scalers.clear(); }), "!static_scalers.empty()"},
      {"non_positive_voltage", with([](auto& d) { d.static_scalers[-5] = 0.5f; }), "vid_voltage_mv > 0"},
      // 896 mV of boost on voltages a little below the int limit.
      {"voltage_after_itd_beyond_int", with([](auto& d) {
         d.static_scalers = {{2147483000, 1.0f}, {2147483100, 1.1f}};
         d.default_voltage_mv = 2147483000;
         d.min_voltage_mv = 2147483000;
         d.max_voltage_mv = 2147483100;
         // Float rounding explains the 896: this cutoff becomes 2147483904 and 2147483000 becomes
         // 2147483008, which leaves 896 mV of headroom. With slope 1/1000 and 1000 C of
         // difference, that is also the boost.
         d.itd_voltage_cutoff_mv = 2147484000.0f;
         d.itd_temp_cutoff_c = 1000.0f;
         d.itd_slope = 1.0f;
       }),
       "vid_voltage_mv <= std::numeric_limits<int>::max() - itd_boost_mv"},
  };
  // Each stop leaves the outputs and the members of the call before it, stops
  // again the same way, and a sound record then answers as on a new manager.
  SCALERS sound_static, sound_dynamic;
  // A second manager, alive for this statement only, provides the reference results; the output
  // maps outlive it.
  open()->get_vid_scalers_for_utn_data(0.0f, vid_worked_example(), sound_static, sound_dynamic);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCALERS static_scalers, dynamic_scalers;
    // Run at 25 C on purpose: its unboosted results differ from those at 0 C, so a partial update
    // by the failing call would be visible.
    manager->get_vid_scalers_for_utn_data(25.0f, vid_worked_example(), static_scalers, dynamic_scalers);
    const SCALERS static_before = static_scalers, dynamic_before = dynamic_scalers;
    const std::unordered_map<int, int> voltages_before = manager->get_vid_voltages_mv();
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(error_of([&] {
                  manager->get_vid_scalers_for_utn_data(0.0f, c.data, static_scalers, dynamic_scalers);
                }),
                c.expected);
      EXPECT_EQ(static_scalers, static_before);
      EXPECT_EQ(dynamic_scalers, dynamic_before);
      EXPECT_EQ(manager->get_vid_voltages_mv(), voltages_before);
      // The default of the 25 C call. A value of 853 would mean that the failed call had already
      // stored its own.
      EXPECT_EQ(manager->default_vid_voltage_after_itd_mv(), 850);
    }
    manager->get_vid_scalers_for_utn_data(0.0f, vid_worked_example(), static_scalers, dynamic_scalers);
    EXPECT_EQ(static_scalers, sound_static);
    EXPECT_EQ(dynamic_scalers, sound_dynamic);
    EXPECT_EQ(manager->get_vid_voltages_mv(),
              (std::unordered_map<int, int>{{800, 805}, {850, 853}, {950, 950}}));
  }
}

// 848 mV with a 2 mV boost lands on 850, the default as read. Voltages go
// in ascending order: 848's boosted entry is there first, so the default's
// reference entry at 850 is the one refused.
TEST_F(VidScalersTest, BoostedVoltageOnTheDefaultAsRead) {
  auto manager = open();
  PDEV_MANAGER::PDEV_VID_UTN_DATA data = vid_worked_example();
  data.static_scalers = {{848, 0.95f}, {850, 1.0f}};
  data.itd_voltage_cutoff_mv = 849.0f;  // 1 mV of headroom at 848, none at 850
  data.itd_slope = 80.0f;               // 80/1000 x 1 mV x 25 C = 2 mV
  SCALERS static_scalers, dynamic_scalers;
  const std::string error =
      error_of([&] { manager->get_vid_scalers_for_utn_data(0.0f, data, static_scalers, dynamic_scalers); });
  // The collision stops the call instead of overwriting an entry. Only the default's own unboosted
  // voltage may share the reference key, as in NoBoostAtOrAboveTheTemperatureCutoff.
  EXPECT_EQ(error, "result.second");
}

}  // namespace
