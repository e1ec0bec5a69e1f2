/*
 * Checks how the leakage scaler is multiplied together from the SOM data, which absent factor
 * stops it, and two static helpers, for the Tjmax node and the reliability lifespan. Most cases
 * use the fixture's SOM data; two tests pass open() their own text, in which one factor is left
 * out or stored under another bump. Failures are checked in pairs: the debug line names the keys
 * looked up, and the internal error names the condition.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/power/pdev/device_data_fixture.h"

namespace {

using SomScalersTest = DeviceDataTest;

// Worked by hand in single precision: 0.9 x 1.2 = 1.08; x 1.1 = 1.188;
// x 0.5 = 0.54; the device with the extra factor: x 1.5.
TEST_F(SomScalersTest, LeakageScalers) {
  auto manager = open();
  // The die of the extra factor is Z_DEV (8809); dev_x is no such product.
  const struct {
    const char* name;
    // The extra factor needs the exact name: "k7302m" gives 1.08 x 1.5 = 1.62, while a longer name
    // or another case stays at 1.08.
    const char* device;
    UTN_MICRO_TNODES_ENUM power_char;
    bool use_es;
    // Written as float products, multiplied from left to right, because the comparison is exact:
    // another order of the factors could round differently in the last bit.
    float expected;
  } cases[] = {
      {"maximum", "dev_x", UTN_MICRO_TNODES_MAXIMUM, false, 0.9f * 1.2f},
      {"maximum_es", "dev_x", UTN_MICRO_TNODES_MAXIMUM, true, 0.9f * 1.2f * 1.1f},
      {"typical", "dev_x", UTN_MICRO_TNODES_TYPICAL, false, 0.9f * 1.2f * 0.5f},
      {"extra_factor", "k7302m", UTN_MICRO_TNODES_MAXIMUM, false, 0.9f * 1.2f * 1.5f},
      {"name_only_begins_alike", "k7302m2", UTN_MICRO_TNODES_MAXIMUM, false, 0.9f * 1.2f},
      {"other_case", "K7302M", UTN_MICRO_TNODES_MAXIMUM, false, 0.9f * 1.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager->get_leakage_scaler(c.device, key("Z_DEV"), c.power_char, key("BUMP"), key("PM1"),
                                          key("SG1"), c.use_es),
              c.expected);
  }
  // The table derives its expectations by the same arithmetic as the scaler; these checks compare
  // with decimal results instead, so they allow a small tolerance.
  EXPECT_NEAR(manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_MAXIMUM, key("BUMP"),
                                          key("PM1"), key("SG1"), false),
              1.08f, 1e-6f);
  EXPECT_NEAR(manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_MAXIMUM, key("BUMP"),
                                          key("PM1"), key("SG1"), true),
              1.188f, 1e-6f);
  EXPECT_NEAR(manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_TYPICAL, key("BUMP"),
                                          key("PM1"), key("SG1"), false),
              0.54f, 1e-6f);
  // The extra factor needs that die too.
  EXPECT_EQ(PDEV_MANAGER_TEST_ACCESS::get_tt_to_max_scaler(*manager, "k7302m", key("Z_DEV"), key("BUMP"),
                                                           key("PM1"), key("SG1"), false),
            0.9f * 1.2f * 1.5f);
}

TEST_F(SomScalersTest, MissingScalersSayWhatIsMissingThenStop) {
  auto manager = open();
  const struct {
    const char* name;
    const char* die;
    const char* bump;
    // DEFAULT is neither typical nor maximum. That is rejected before any factor is reported
    // missing, so its row expects no debug line.
    UTN_MICRO_TNODES_ENUM power_char;
    const char* debug_line;  // null: none
    const char* expected;
  } cases[] = {
      {"not_typical_or_maximum", "Z_DEV", "BUMP", UTN_MICRO_TNODES_DEFAULT, nullptr,
       "device_power_char == UTN_MICRO_TNODES_TYPICAL || device_power_char == UTN_MICRO_TNODES_MAXIMUM"},
      {"no_simulated_max", "Z_DEV", "BUMP_X", UTN_MICRO_TNODES_MAXIMUM,
       "Could not find SOM simulated MAX scaler for (Die zNumber, Die Bump, Speed Grade, Power Model): "
       "(Z_DEV, BUMP_X, "
       "SG1, PM1)",
       "som_simulated_max_branch != nullptr"},
      {"no_es_even_unused", "Z_NO_ES", "BUMP", UTN_MICRO_TNODES_MAXIMUM,
       "Could not find SOM correlated MAX ES scaler for Die zNumber: Z_NO_ES",
       "som_correlated_max_es_branch != nullptr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(error_of([&] {
                // use_es is false in each row, yet Z_NO_ES still fails: the ES factor must exist
                // even when it is not multiplied in.
                manager->get_leakage_scaler("dev_x", key(c.die), c.power_char, key(c.bump), key("PM1"),
                                            key("SG1"), false);
              }),
              c.expected);
    // A null debug_line stands for an empty list, so an unexpected message fails the row as well.
    EXPECT_EQ(captured.texts("PDEV"),
              c.debug_line ? std::vector<std::string>{c.debug_line} : std::vector<std::string>{});
  }
}

TEST_F(SomScalersTest, CorrelatedMaxAndMaxToTypicalAreRequiredWhereRead) {
  // The simulated factor is under BUMP but the correlated one is under BUMP2, so the first lookup
  // succeeds and the second fails. SOM_MAX_TO_TYPICAL is absent as well, but a maximum device does
  // not need it.
  auto manager = open(k_mos_data_set, R"({"SOM": {"Z_DEV": {
      "SOM_SIMULATED_MAX": {"BUMP": {"SG1": {"PM1": 1.2}}},
      "SOM_CORRELATED_MAX": {"BUMP2": {"SG1": {"PM1": 0.9}}},
      "SOM_CORRELATED_MAX_ES": 1.1}}})");
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(error_of([&] {
              manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_MAXIMUM, key("BUMP"),
                                          key("PM1"), key("SG1"), false);
            }),
            "som_correlated_max_branch != nullptr");
  EXPECT_EQ(
      captured.texts("PDEV"),
      std::vector<std::string>{"Could not find SOM correlated MAX scaler for (Die zNumber, Die Bump, Speed "
                               "Grade, Power Model): (Z_DEV, BUMP, SG1, PM1)"});
}

TEST_F(SomScalersTest, MaxToTypicalOnlyForTypicalDevices) {
  // Everything but SOM_MAX_TO_TYPICAL is present.
  auto manager = open(k_mos_data_set, R"({"SOM": {"Z_DEV": {
      "SOM_SIMULATED_MAX": {"BUMP": {"SG1": {"PM1": 1.2}}},
      "SOM_CORRELATED_MAX": {"BUMP": {"SG1": {"PM1": 0.9}}},
      "SOM_CORRELATED_MAX_ES": 1.1}}})");
  // A maximum device gets its 1.08 without the missing factor, which shows that the factor is
  // required only for typical devices.
  EXPECT_EQ(manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_MAXIMUM, key("BUMP"),
                                        key("PM1"), key("SG1"), false),
            0.9f * 1.2f);
  // Begins after the successful call, so the list can hold only what the failing call prints.
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(error_of([&] {
              manager->get_leakage_scaler("dev_x", key("Z_DEV"), UTN_MICRO_TNODES_TYPICAL, key("BUMP"),
                                          key("PM1"), key("SG1"), false);
            }),
            "som_max_to_typical_branch != nullptr");
  EXPECT_EQ(captured.texts("PDEV"),
            std::vector<std::string>{
                "Could not find SOM Max to Typical scaler for (Die zNumber, Speed Grade, Power "
                "Model): (Z_DEV, SG1, PM1)"});
}

TEST_F(SomScalersTest, TjmaxNodeOfAMolecule) {
  auto manager = open();
  // Each leaf has its own number, so the value read back tells which node was chosen.
  auto tree = utn_dag_from_json(
      R"({"MOL": {"TJ_100": 1, "DEFAULT": 2}, "ONLY_DEFAULT": {"DEFAULT": 3}, "NONE": {"X": 4}})");
  const UTN_DAG_NODE root = tree->get_root();
  // An exact temperature match wins over DEFAULT: 1, not 2.
  EXPECT_EQ(
      PDEV_MANAGER::get_molecule_utn_tjmax(root.get_child(key("MOL")), key("TJ_100")).get_data().get_float(),
      1.0f);
  // TJ_110 is not in the molecule, so the DEFAULT node answers with 2.
  EXPECT_EQ(
      PDEV_MANAGER::get_molecule_utn_tjmax(root.get_child(key("MOL")), key("TJ_110")).get_data().get_float(),
      2.0f);
  EXPECT_EQ(PDEV_MANAGER::get_molecule_utn_tjmax(root.get_child(key("ONLY_DEFAULT")), key("TJ_100"))
                .get_data()
                .get_float(),
            3.0f);
  // A null molecule gives a null node and no error, so callers must be ready for a null result.
  EXPECT_EQ(PDEV_MANAGER::get_molecule_utn_tjmax(UTN_DAG_NODE(), key("TJ_100")), nullptr);
  // A molecule that exists but has neither the temperature nor DEFAULT is an internal error, not a
  // null result.
  EXPECT_EQ(
      error_of([&] { PDEV_MANAGER::get_molecule_utn_tjmax(root.get_child(key("NONE")), key("TJ_100")); }),
      "molecule_utn != nullptr");
}

TEST_F(SomScalersTest, ReliabilityLifespanWarnsOnce) {
  // The notice is printed on the first call only, so the capture has to be in place before it.
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(PDEV_MANAGER::get_reliability_lifespan(), UTN_MICRO_TNODES_LIFESPAN_11_4_YEARS);
  // Compares the same result with the plain number behind the enumerator. Being the second call,
  // it must also add no lines to the four expected below.
  EXPECT_EQ(PDEV_MANAGER::get_reliability_lifespan(), 24185);
  const std::vector<std::string> lines = captured.texts("PDEV");
  // ASSERT stops the test here if lines are missing, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "****** HACK WARNING ******");
  // rfind with position 0 tests for a prefix. The line number after the bracket is left out, so
  // edits to that source file do not break the test.
  EXPECT_EQ(lines[1].rfind("\tpower/pdev/mos_som/pdev_som_scalers.cpp(", 0), 0u) << lines[1];
  EXPECT_EQ(
      lines[2],
      "\tDescription: Assume a reliability lifespan of 11.4 years until we have a  to ask users to choose a "
      "value from 8, 10, 11.4 years.");
  EXPECT_EQ(lines[3], "**** END HACK WARNING ****");
}

}  // namespace
