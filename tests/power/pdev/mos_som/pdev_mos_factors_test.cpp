/*
 * Checks when MOS counts as available, how sigma and correlation factors are found, and in which
 * order they reach a calculator. The fixture writes the data sets and builds the manager;
 * RECORDING_CALCULATOR turns each call it receives into a string, so a test can compare the whole
 * sequence. A missing factor shows up twice, as a debug line with the values looked up and as an
 * internal error with the failed condition.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/power/pdev/device_data_fixture.h"

namespace {

// A calculator that records the calls it gets.
class RECORDING_CALCULATOR : public THERMAL_CALC_MOS {
 public:
  void clear() override { calls.push_back("clear"); }
  void set_rail_sigma_factor(UTN_MICRO_TNODES_ENUM rail, double sigma_factor) override {
    // std::to_string prints six decimals, so a factor of 0.3 is recorded as "0.300000".
    calls.push_back(std::string("sigma ") + utn_get_debug_string(rail) + " " + std::to_string(sigma_factor));
  }
  void set_savings_multiplier(double multiplier) override {
    calls.push_back("multiplier " + std::to_string(multiplier));
  }
  std::vector<std::string> calls;
};

using MosFactorsTest = DeviceDataTest;

TEST_F(MosFactorsTest, Availability) {
  const std::string off = "MOS is disabled for the selected device.";
  const std::string on = "MOS is enabled for the selected device.";
  auto manager = open();
  // dev0 is listed with the value 0: a restricted query refuses it and an unrestricted one accepts
  // it. A device missing from MOS_DEVICES is refused even unrestricted, whether or not its name is
  // a known key. The verdicts are references to `on` and `off`, which must outlive the table.
  const struct {
    const char* name;
    const char* device;
    bool restricted;
    const std::string& verdict;
  } cases[] = {
      {"enabled_device", "dev1", true, on},
      {"enable_value_zero_restricted", "dev0", true, off},
      {"enable_value_zero_unrestricted", "dev0", false, on},
      {"device_not_listed", "dev_no_itd", false, off},
      {"name_of_no_key", "no_such_device_anywhere", false, off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per row, so each call must print exactly one verdict line and that line must
    // agree with the returned value.
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(manager->mos_is_available(c.device, c.restricted), c.verdict == on);
    EXPECT_EQ(captured.texts("PDEV"), std::vector<std::string>{c.verdict});
  }

  // The manager's own switch overrides the data: dev1 is listed with 1, yet it is refused with the
  // ordinary "disabled" line.
  manager->set_mos_disabled(true);
  CAPTURED_DEBUG_LINES captured;
  EXPECT_FALSE(manager->mos_is_available("dev1", false));
  EXPECT_EQ(captured.texts("PDEV"), std::vector<std::string>{off});
}

TEST_F(MosFactorsTest, GlobalSupportSwitchesEveryDeviceOff) {
  // dev1 is still listed with 1, so only the global 0 can cause the refusal.
  auto manager = open(R"({"MOS": {"MOS_SUPPORTED": 0, "MOS_DEVICES": {"dev1": 1}}})");
  EXPECT_FALSE(manager->mos_is_available("dev1", false));
}

TEST_F(MosFactorsTest, MissingGlobalSupportStops) {
  // An absent MOS_SUPPORTED is not read as 0. open() still succeeds; the error comes with the
  // first availability query.
  auto manager = open(R"({"MOS": {"MOS_DEVICES": {"dev1": 1}}})");
  EXPECT_EQ(error_of([&] { manager->mos_is_available("dev1", false); }), "mos_supported_branch != nullptr");
}

TEST_F(MosFactorsTest, SigmaAndCorrelationFactors) {
  auto manager = open();
  EXPECT_FLOAT_EQ(
      PDEV_MANAGER_TEST_ACCESS::get_sigma_factor_for_pkg_rail(*manager, key("dev1"), key("RAIL_A")), 0.3f);
  // This rail answers 0.0 without needing sigma data: the fixture has none for dev_none, and no
  // error is raised.
  EXPECT_EQ(PDEV_MANAGER_TEST_ACCESS::get_sigma_factor_for_pkg_rail(*manager, key("dev_none"),
                                                                    UTN_MICRO_TNODES_NO_SIGMA_RAIL),
            0.0);
  // POWER_OPEN in place of a voltage selects the DEFAULT entry, 0.5, whereas 950 selects "950MV",
  // 0.9.
  EXPECT_FLOAT_EQ(manager->get_combined_correlation_factor(key("dev1"), key("PM1"), key("SG1"), POWER_OPEN),
                  0.5f);
  EXPECT_FLOAT_EQ(manager->get_combined_correlation_factor(key("dev1"), key("PM1"), key("SG1"), 950), 0.9f);
}

TEST_F(MosFactorsTest, MissingFactorsSayWhatIsMissingThenStop) {
  auto manager = open();
  {
    // The inner block ends this capture before the next begins, so each list holds the line of one
    // failure.
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(error_of([&] {
                PDEV_MANAGER_TEST_ACCESS::get_sigma_factor_for_pkg_rail(*manager, key("dev1"), key("RAIL_C"));
              }),
              "mos_sigma_factor_branch != nullptr");
    EXPECT_EQ(captured.texts("PDEV"),
              std::vector<std::string>{"Could not find MOS sigma factor for (Product zNumber, Package Ball): "
                                       "(dev1, RAIL_C)"});
  }
  CAPTURED_DEBUG_LINES captured;
  // 875 mV names no key: the lookup goes on with INVALID in the path.
  EXPECT_EQ(
      error_of([&] { manager->get_combined_correlation_factor(key("dev1"), key("PM1"), key("SG1"), 875); }),
      "mos_correlation_factor_branch != nullptr");
  EXPECT_EQ(captured.texts("PDEV"),
            std::vector<std::string>{
                "Could not find MOS correlation factor for (Product zNumber, Speed Grade, Power "
                "Model, VID Voltage): (dev1, SG1, PM1, INVALID)"});
}

TEST_F(MosFactorsTest, PopulatingTheCalculator) {
  auto manager = open();
  RECORDING_CALCULATOR calculator;
  // clear must come first, or it would wipe the factors just set. 800 mV selects "800MV", hence
  // the multiplier 0.7.
  manager->populate_mos_calculator(key("dev1"), key("PM1"), key("SG1"), {key("RAIL_A")}, calculator, 800);
  EXPECT_EQ(calculator.calls, (std::vector<std::string>{"clear", "sigma RAIL_A 0.300000",
                                                        "multiplier " + std::to_string(0.7f)}));

  calculator.calls.clear();
  // With no rails there is no sigma call, but the calculator is still cleared and given the
  // DEFAULT multiplier.
  manager->populate_mos_calculator(key("dev1"), key("PM1"), key("SG1"), {}, calculator, POWER_OPEN);
  EXPECT_EQ(calculator.calls, (std::vector<std::string>{"clear", "multiplier 0.500000"}));

  // A missing factor stops before the calculator is touched; among several
  // rails without one, the first by name is named.
  calculator.calls.clear();
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(error_of([&] {
              manager->populate_mos_calculator(key("dev1"), key("PM1"), key("SG1"),
                                               {key("RAIL_Z"), key("RAIL_A"), key("RAIL_C")}, calculator,
                                               800);
            }),
            "mos_sigma_factor_branch != nullptr");
  // RAIL_A has a factor and sorts before RAIL_C, yet neither "clear" nor its sigma was recorded:
  // the lookups finish before the first write, so a failure leaves the calculator as it was.
  EXPECT_TRUE(calculator.calls.empty());
  EXPECT_EQ(captured.texts("PDEV"),
            std::vector<std::string>{
                "Could not find MOS sigma factor for (Product zNumber, Package Ball): (dev1, RAIL_C)"});
  // Here the rail is fine and the voltage has no entry, which shows that the correlation factor
  // too is looked up before clear.
  EXPECT_EQ(error_of([&] {
              manager->populate_mos_calculator(key("dev1"), key("PM1"), key("SG1"), {key("RAIL_A")},
                                               calculator, 1234);
            }),
            "mos_correlation_factor_branch != nullptr");
  EXPECT_TRUE(calculator.calls.empty());
}

TEST_F(MosFactorsTest, CorrelationFactorOnlyWhereMosIsAvailable) {
  auto manager = open();
  RECORDING_CALCULATOR calculator;
  // Unlike populate_mos_calculator, this sets the multiplier alone, with no clear and no sigma
  // calls. 850 mV gives 0.8.
  manager->set_combined_correlation_factor_for_mos_calculator("dev1", key("PM1"), key("SG1"), false,
                                                              calculator, 850);
  EXPECT_EQ(calculator.calls, (std::vector<std::string>{"multiplier " + std::to_string(0.8f)}));

  // dev0 has no correlation factors: none is looked up when MOS is off.
  calculator.calls.clear();
  // The `true` asks for the restricted check, which refuses dev0 because of its value 0;
  // unrestricted, dev0 would count as available.
  manager->set_combined_correlation_factor_for_mos_calculator("dev0", key("PM1"), key("SG1"), true,
                                                              calculator, 850);
  EXPECT_TRUE(calculator.calls.empty());
}

}  // namespace
