/*
 * Checks the two steps that turn a device's supply data into a VID record: get_vid_and_itd_tnodes
 * finds a VID node and an ITD node, and get_vid_utn_data reads that pair into a PDEV_VID_UTN_DATA.
 * A device without VID data is an ordinary false answer, while data that is present but incomplete
 * or contradictory stops with the text of the failed condition. Reading adds to the record it is
 * given, so each read needs a new one. Voltage names that hold no usable number leave as standard
 * exceptions instead.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "tests/power/pdev/device_data_fixture.h"

namespace {

using VidDataTest = DeviceDataTest;

TEST_F(VidDataTest, FindsTheNodesOfADevice) {
  auto manager = open();
  UTN_DAG_NODE vid_tnode, itd_tnode;
  ASSERT_TRUE(manager->get_vid_and_itd_tnodes("dev1", key("PM1"), key("SG1"), false, vid_tnode, itd_tnode));
  // One child per voltage: 800, 850 and 950 mV, as the next test reads them.
  EXPECT_EQ(vid_tnode.get_children().size(), 3u);
  EXPECT_NE(itd_tnode.get_child(UTN_MICRO_TNODES_ITD_SLOPE), nullptr);

  const struct {
    const char* name;
    const char* device;
    bool restricted;
  } no_vid_data[] = {
      {"restricted", "dev1", true},
      {"name_of_no_key", "device_nobody_named", false},
      {"device_without_vid_data", "dev0", false},
  };
  for (const auto& c : no_vid_data) {
    SCOPED_TRACE(c.name);
    // The outputs start as the nodes found above, so equality afterwards shows that a false answer
    // writes neither of them.
    UTN_DAG_NODE untouched_vid = vid_tnode, untouched_itd = itd_tnode;
    EXPECT_FALSE(manager->get_vid_and_itd_tnodes(c.device, key("PM1"), key("SG1"), c.restricted,
                                                 untouched_vid, untouched_itd));
    EXPECT_EQ(untouched_vid, vid_tnode);
    EXPECT_EQ(untouched_itd, itd_tnode);
  }
  // dev1 does have VID data, only not under PM2, and that is a stop, not a false answer.
  EXPECT_EQ(error_of([&] {
              manager->get_vid_and_itd_tnodes("dev1", key("PM2"), key("SG1"), false, vid_tnode, itd_tnode);
            }),
            "vid_tnode != nullptr");
  EXPECT_EQ(error_of([&] {
              manager->get_vid_and_itd_tnodes("dev_no_itd", key("PM1"), key("SG1"), false, vid_tnode,
                                              itd_tnode);
            }),
            "itd_tnode != nullptr");
}

TEST_F(VidDataTest, ReadsVoltagesScalersAndItdParameters) {
  auto manager = open();
  UTN_DAG_NODE vid_tnode, itd_tnode;
  ASSERT_TRUE(manager->get_vid_and_itd_tnodes("dev1", key("PM1"), key("SG1"), false, vid_tnode, itd_tnode));
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  // 850 is the default the caller expects. It has to match the voltage whose scaler is 1.0 in the
  // tree.
  manager->get_vid_utn_data(vid_tnode, itd_tnode, 850, data);
  EXPECT_EQ(data.min_voltage_mv, 800);
  EXPECT_EQ(data.max_voltage_mv, 950);
  EXPECT_EQ(data.default_voltage_mv, 850);
  EXPECT_EQ(data.static_scalers, (std::unordered_map<int, float>{{800, 0.9f}, {850, 1.0f}, {950, 1.1f}}));
  EXPECT_EQ(data.itd_voltage_cutoff_mv, 900.0f);
  EXPECT_EQ(data.itd_temp_cutoff_c, 25.0f);
  EXPECT_EQ(data.itd_slope, 2.0f);

  // A record filled before meets its first voltage again.
  EXPECT_EQ(error_of([&] { manager->get_vid_utn_data(vid_tnode, itd_tnode, 850, data); }), "result.second");
}

// One VID node and ITD node per row, read into a new record.
TEST_F(VidDataTest, InconsistentDataStops) {
  auto manager = open();
  // Left without its outer braces, like the voltages, because the loop adds them; an empty text
  // then becomes the empty tree {}.
  const std::string itd = R"("ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2.0)";
  const struct {
    const char* name;
    // Names are compared as numbers: "0900MV" and "900MV" both read as 900, so the second
    // insertion is refused. A scaler of 1.0 marks the default, so two of them conflict.
    std::string voltages;
    // -1 equals POWER_OPEN, so a field holding -1 is treated as not set. A field that is absent
    // stops earlier, at its missing node.
    std::string itd;
    // With -1 the caller expects no default, which agrees with a tree where no scaler is 1.0; that
    // row runs through.
    int default_mv;
    // "(no internal error)" is what error_of gives when the call completes.
    const char* expected;
  } cases[] = {
      {"single_voltage", R"("850MV": 1.0)", itd, 850,
       "vid_utn_data.min_voltage_mv < vid_utn_data.max_voltage_mv"},
      {"no_voltage", "", itd, -1, "vid_utn_data.min_voltage_mv != std::numeric_limits<int>::max()"},
      {"two_defaults", R"("800MV": 1.0, "850MV": 1.0)", itd, 800,
       "vid_utn_data.default_voltage_mv == POWER_OPEN"},
      {"same_voltage_twice", R"("0900MV": 0.9, "900MV": 1.0)", itd, 900, "result.second"},
      {"default_disagrees", R"("800MV": 0.9, "850MV": 1.0)", itd, 800,
       "vid_utn_data.default_voltage_mv == default_vid_voltage_mv"},
      {"no_default_expected_none", R"("800MV": 0.9, "850MV": 0.95)", itd, -1, "(no internal error)"},
      {"scaler_not_a_float", R"("800MV": "x", "850MV": 1.0)", itd, 850, "variant.holds_float()"},
      {"slope_open", R"("800MV": 0.9, "850MV": 1.0)",
       R"("ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": -1)", 850,
       "vid_utn_data.itd_slope != POWER_OPEN"},
      {"cutoff_open", R"("800MV": 0.9, "850MV": 1.0)",
       R"("ITD_VOLTAGE_CUTOFF": -1, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2)", 850,
       "vid_utn_data.itd_voltage_cutoff_mv != POWER_OPEN"},
      {"temperature_open", R"("800MV": 0.9, "850MV": 1.0)",
       R"("ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": -1, "ITD_SLOPE": 2)", 850,
       "vid_utn_data.itd_temp_cutoff_c != POWER_OPEN"},
      {"slope_missing", R"("800MV": 0.9, "850MV": 1.0)",
       R"("ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25)", 850, "node != nullptr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto vid = utn_dag_from_json("{" + c.voltages + "}");
    auto itd_tree = utn_dag_from_json("{" + c.itd + "}");
    PDEV_MANAGER::PDEV_VID_UTN_DATA data;
    EXPECT_EQ(error_of([&] {
                manager->get_vid_utn_data(vid->get_root(), itd_tree->get_root(), c.default_mv, data);
              }),
              c.expected);
  }
}

// The exception types are those std::stoi throws: invalid_argument when no digits lead the text,
// out_of_range when the number does not fit an int.
TEST_F(VidDataTest, VoltageNamesWithoutANumberReachTheCaller) {
  auto manager = open();
  auto itd = utn_dag_from_json(R"({"ITD_VOLTAGE_CUTOFF": 900, "ITD_TEMP_CUTOFF": 25, "ITD_SLOPE": 2.0})");
  {
    auto vid = utn_dag_from_json(R"({"800MV": 0.9, "LOWMV": 1.0})");
    PDEV_MANAGER::PDEV_VID_UTN_DATA data;
    EXPECT_THROW(manager->get_vid_utn_data(vid->get_root(), itd->get_root(), 800, data),
                 std::invalid_argument);
    EXPECT_EQ(data.static_scalers.size(), 1u);  // what was read before stays
  }
  // 99999999999 is above the int limit of 2147483647.
  auto vid = utn_dag_from_json(R"({"99999999999MV": 0.9})");
  PDEV_MANAGER::PDEV_VID_UTN_DATA data;
  EXPECT_THROW(manager->get_vid_utn_data(vid->get_root(), itd->get_root(), 800, data), std::out_of_range);
}

}  // namespace
