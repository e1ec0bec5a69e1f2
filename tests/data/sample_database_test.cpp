// The bundled sample database: every die model of the sample family parses,
// and a few answers the documentation relies on hold.
#include <gtest/gtest.h>

#include <string>

#include "power/pdev/pdev_manager.h"
#include "tests/support/internal_error.h"

namespace {

class SampleDatabaseTest : public testing::Test {
 protected:
  void SetUp() override { utn_open_device_database(std::string(PDEV_SOURCE_DIR) + "/data/devdb"); }
  static UTN_MICRO_TNODES_ENUM key(const char* name) { return utn_intern_utn_micro_tnodes_enum(name); }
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
  manager.load_model_configuration(config);
  EXPECT_EQ(key("Z1801"), 8809);  // pinned in keys.json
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
    SCOPED_TRACE(std::string(c.die) + " " + c.molecule);
    const PE2 pe(key(c.topcell), key(c.molecule), c.attributes);
    EXPECT_EQ(names(manager.get_molecule_category(pe, key(c.die), config).category_path), c.expected);
  }
  std::string static_model, dynamic_model, supply_map;
  manager.retrieve_model_name_for_topcell(config, key("Z1802"), key("TOP_FABRIC"), static_model,
                                          dynamic_model, supply_map);
  EXPECT_EQ(static_model, "fabric_static_r2");
}

}  // namespace
