// The bundled sample database: every die model of the sample family parses,
// and a few answers the documentation relies on hold.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"

namespace {

// A device-specific manager as a suite library would write one.
class SAMPLE_DEVICE_MANAGER : public PDEV_MANAGER {
 public:
  // Loads the VID DAG at construction, so run_vid can be called straight away.
  explicit SAMPLE_DEVICE_MANAGER(const std::string& family) : PDEV_MANAGER(family) { load_vid_dag(family); }

  // The map goes from the voltage as read to the voltage after ITD, for example 800 to 805. It
  // stays empty, and the solved voltage stays POWER_OPEN, when the device has no VID data.
  struct VID_RESULT {
    std::unordered_map<int, int> voltages_mv;
    double vid_savings_w = 0.0;
    double mos_savings_w = 0.0;
    int solved_mv = POWER_OPEN;
  };

  // The whole VID computation for a device at `temperature_c`, with power
  // figures that grow with the voltage.
  VID_RESULT run_vid(const std::string& device, UTN_MICRO_TNODES_ENUM power_model,
                     UTN_MICRO_TNODES_ENUM speed_grade, int default_voltage_mv, float temperature_c,
                     const std::unordered_set<UTN_MICRO_TNODES_ENUM>& rails) {
    UTN_DAG_NODE vid_tnode, itd_tnode;
    VID_RESULT result;
    // An unknown device ends here with the untouched defaults, which the hx9999 check relies on.
    if (!get_vid_and_itd_tnodes(device, power_model, speed_grade, false, vid_tnode, itd_tnode)) return result;
    PDEV_VID_UTN_DATA data;
    get_vid_utn_data(vid_tnode, itd_tnode, default_voltage_mv, data);
    std::unordered_map<int, std::tuple<float, bool>> static_scalers, dynamic_scalers;
    get_vid_scalers_for_utn_data(temperature_c, data, static_scalers, dynamic_scalers);
    // The getter takes no arguments: the voltages are state the manager keeps from the calls
    // above, so reading them earlier would not give those of this device and temperature.
    result.voltages_mv = get_vid_voltages_mv();

    std::unordered_map<int, std::unordered_map<UTN_MICRO_TNODES_ENUM, double>> static_w, dynamic_w;
    for (const auto& voltage : get_vid_voltages_mv()) {
      // The scalers and the power maps are keyed by the boosted voltage, not the one read. Using
      // 800 in place of 805 would make at() throw.
      const int boosted_mv = voltage.second;
      for (UTN_MICRO_TNODES_ENUM rail : rails) {
        // 2 W static and 5 W dynamic per rail before scaling. At 805 mV a dynamic scaler of about
        // 0.897 gives roughly 4.5 W.
        static_w[boosted_mv][rail] = 2.0 * std::get<0>(static_scalers.at(boosted_mv));
        dynamic_w[boosted_mv][rail] = 5.0 * std::get<0>(dynamic_scalers.at(boosted_mv));
      }
    }
    const UTN_MICRO_TNODES_ENUM device_key = utn_get_utn_micro_tnodes_enum_by_string(device);
    THERMAL_CALC_MOS calculator;
    // The calculator has to be filled before the savings call, which takes it as an input.
    populate_mos_calculator(device_key, power_model, speed_grade, rails, calculator, POWER_OPEN);
    // The last three arguments are outputs, written straight into the result.
    compute_vid_and_mos_power_savings(device, power_model, speed_grade, false, calculator, 100.0, static_w,
                                      dynamic_w, true, POWER_OPEN, result.vid_savings_w, result.mos_savings_w,
                                      result.solved_mv);
    return result;
  }
};

class SampleDatabaseTest : public testing::Test {
 protected:
  // Runs before each test body, so the database is open by the time a manager is built or a key is
  // looked up.
  void SetUp() override { utn_open_device_database(std::string(PDEV_SOURCE_DIR) + "/data/devdb"); }
  static UTN_MICRO_TNODES_ENUM key(const char* name) { return utn_intern_utn_micro_tnodes_enum(name); }
  // Joins the category names from the outermost inwards, with the separator before every name but
  // the first: PE_IO and HPIO give "PE_IO > HPIO".
  static std::string names(const PDEV_CATEGORY_PATH& path) {
    std::string text;
    for (PE_HIER_CATEGORY_ENUM category : path)
      text += std::string(text.empty() ? "" : " > ") + pe_get_pe_hier_category_name(category);
    return text;
  }
  THROWING_INTERNAL_ERRORS errors;
};

TEST_F(SampleDatabaseTest, DieModelsOfTheSampleFamilyParse) {
  PDEV_MANAGER manager("helix");
  const std::string config = "helix_production";
  // The configuration is loaded once, and its name is then passed again with each lookup to say
  // which one is meant.
  manager.load_model_configuration(config);
  EXPECT_EQ(key("Z1801"), 8809);  // pinned in keys.json
  // The attributes are part of the question: RAMB36, DSP58 and MMCM are asked for with given
  // modes, the other molecules with none.
  const struct {
    const char* die;
    const char* topcell;
    const char* molecule;
    std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> attributes;
    const char* expected;
  } cases[] = {
      {"Z1801", "TOP_FABRIC", "LUT6", {}, "PE_FABRIC > PE_LOGIC > LUT6"},
      {"Z1801", "TOP_EDGE", "BUFG_GT", {}, "PE_FABRIC > PE_CLOCKING > BUFG_GT"},
      {"Z1801",
       "TOP_FABRIC",
       "RAMB36",
       {{key("RAM_MODE"), key("TDP")}},
       "PE_FABRIC > PE_MEMORY > PE_BLOCK_RAM > RAMB36"},
      {"Z1801",
       "TOP_FABRIC",
       "DSP58",
       {{key("DSP_MODE"), key("INT8")}, {key("CASCADE"), key("ON")}},
       "PE_FABRIC > PE_DSP > DSP58"},
      {"Z1801", "TOP_EDGE", "HPIO", {}, "PE_IO > HPIO"},
      {"Z1802",
       "TOP_FABRIC",
       "MMCM",
       {{key("CLKOUT_MODE"), key("FRACTIONAL")}},
       "PE_FABRIC > PE_CLOCKING > MMCM"},
  };
  for (const auto& c : cases) {
    // Names the die and molecule in a failure message, as all cases share the one expectation
    // below.
    SCOPED_TRACE(std::string(c.die) + " " + c.molecule);
    const PE2 pe(key(c.topcell), key(c.molecule), c.attributes);
    EXPECT_EQ(names(manager.get_molecule_category(pe, key(c.die), config).category_path), c.expected);
  }
  std::string static_model, dynamic_model, supply_map;
  // The three names come back through reference arguments. Z1802 must give its own r2 model.
  manager.retrieve_model_name_for_topcell(config, key("Z1802"), key("TOP_FABRIC"), static_model,
                                          dynamic_model, supply_map);
  EXPECT_EQ(static_model, "fabric_static_r2");
}

TEST_F(SampleDatabaseTest, VidComputationOfTheSampleDevice) {
  SAMPLE_DEVICE_MANAGER manager("helix");
  const auto result = manager.run_vid("hx4510", key("PM_PRODUCTION"), key("SG_2"), 850, 0.0f,
                                      {key("VCCINT"), key("VCC_IO"), key("VCCAUX")});
  // Unordered maps compare by content, so the order of the voltages plays no part.
  EXPECT_EQ(result.voltages_mv, (std::unordered_map<int, int>{{800, 805}, {850, 853}, {950, 950}}));
  EXPECT_EQ(result.solved_mv, 950);  // power grows with the voltage
  EXPECT_GT(result.mos_savings_w, 0.0);
  EXPECT_GT(result.vid_savings_w, 0.0);
  // Every device has VID data for both speed grades and power models.
  const auto other =
      manager.run_vid("hx2205", key("PM_PRELIMINARY"), key("SG_1"), 820, 0.0f, {key("VCCINT")});
  // The manager has already computed hx4510, so an exact match also shows that none of its
  // voltages are left over.
  EXPECT_EQ(other.voltages_mv, (std::unordered_map<int, int>{{780, 783}, {820, 822}, {880, 880}}));
  EXPECT_TRUE(manager.run_vid("hx9999", key("PM_PRODUCTION"), key("SG_2"), 850, 0.0f, {key("VCCINT")})
                  .voltages_mv.empty());
}

TEST_F(SampleDatabaseTest, SomScalersOfTheSampleDie) {
  // The using-declarations make the scaler lookup callable from the test and inherit the
  // constructor that takes the family name.
  class SCALERS : public PDEV_MANAGER {
   public:
    using PDEV_MANAGER::get_leakage_scaler;
    using PDEV_MANAGER::PDEV_MANAGER;
  } manager("helix");
  // 0.9 * 1.2 * 0.5 = 0.54, the typical leakage scaler; compared with a tolerance because the
  // product is in float.
  EXPECT_NEAR(manager.get_leakage_scaler("hx4510", key("Z1801"), UTN_MICRO_TNODES_TYPICAL, key("VCCINT_BUMP"),
                                         key("PM_PRODUCTION"), key("SG_2"), false),
              0.54f, 1e-6f);
}

TEST_F(SampleDatabaseTest, RailsOfTheSampleSupplyTree) {
  class RAILS : public PDEV_MANAGER {
   public:
    using PDEV_MANAGER::get_die_bump_rail;
    using PDEV_MANAGER::PDEV_MANAGER;
  } manager("helix");
  std::ifstream file(std::string(PDEV_SOURCE_DIR) + "/data/devdb/helix/supply/hx4510_supply.json");
  // Stream-buffer iterators copy the file as it is, white space included.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto supply = utn_dag_from_json(text);
  // Both flags are outputs that each lookup writes anew, so they have to be checked before the
  // next call.
  bool regulator = false, followed = false;
  EXPECT_EQ(
      manager.get_die_bump_rail(key("VCCINT_PM"), supply->get_root(), {}, regulator, followed, false).second,
      "VCCINT_BUMP");
  EXPECT_TRUE(regulator);
  // The path names the bank first and then the regulator instance below it.
  EXPECT_EQ(manager
                .get_die_bump_rail(key("VCCAUX_PM"), supply->get_root(), {key("BANK_1"), key("AUX_LDO_1")},
                                   regulator, followed, false)
                .second,
            "VCCAUX_BUMP");
  EXPECT_TRUE(regulator && followed);
  // The final true takes the first branch in place of a path. The regulator flag was true from the
  // call before, so false afterwards shows that it was rewritten.
  manager.get_die_bump_rail(key("VCCAUX_PM"), supply->get_root(), {}, regulator, followed, true);
  EXPECT_FALSE(regulator);  // the first branch: BANK_0
  // VCCINT_PM has a single micro tree for the whole rail, whereas VCCAUX_PM below is split by
  // instance.
  EXPECT_FALSE(manager.is_pm_rail_instance_based(key("Z1801"), key("TOP_FABRIC"), key("PM_MAIN"),
                                                 key("VCCINT_PM"), supply->get_root()));
  EXPECT_TRUE(manager.is_pm_rail_instance_based(key("Z1801"), key("TOP_FABRIC"), key("PM_MAIN"),
                                                key("VCCAUX_PM"), supply->get_root()));
}

}  // namespace
