// pdev check as its users run it: on the sample database and on broken
// copies of it, checking output and exit codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/cli_fixture.h"

namespace {

using namespace cli;

TEST(PdevCheck, SampleDatabaseIsClean) {
  const RUN run = sample({"check"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "ok      Z1801      cat_r1")) << run.out;
  EXPECT_TRUE(contains(run.out, "ok      Z1802      cat_r2")) << run.out;
  EXPECT_TRUE(contains(run.out, "VID devices                             3")) << run.out;
  EXPECT_TRUE(contains(run.out, "result: ok")) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(PdevCheck, ReportsEveryBrokenDieModelInOneRun) {
  BROKEN_COPY copy;
  copy.write("helix/micro/Z1801/cat_r1.category.json",
             R"({"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {"PE_FABRIC": {}}})");
  copy.write(
      "helix/micro/Z1802/cat_r2.category.json",
      R"({"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"PE_FABRIC": ""},
                 "PE_FABRIC": {"LEAF_CATEGORY": {"TOP_FABRIC": {"NOT_A_MOLECULE": ""}}}}})");
  const RUN run = copy.pdev({"check"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out, "BROKEN  Z1801")) << run.out;
  EXPECT_TRUE(contains(run.out, "BROKEN  Z1802")) << run.out;
  EXPECT_TRUE(contains(run.out, "error: root_category_tag_node != nullptr")) << run.out;
  EXPECT_TRUE(contains(run.out, "error: Cannot convert UTN enum NOT_A_MOLECULEto PE_HIER_CATEGORY_ENUM"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "file:  " + copy.file("helix/micro/Z1801/cat_r1.category.json"))) << run.out;
  EXPECT_TRUE(contains(run.out, "check: power/pdev/categories/pdev_category_hierarchy.cpp:")) << run.out;
  EXPECT_TRUE(contains(run.out, "result: 2 problems")) << run.out;

  const nlohmann::json json = nlohmann::json::parse(copy.pdev({"--json", "check"}).out);
  EXPECT_FALSE(json.at("ok").get<bool>());
  ASSERT_EQ(json.at("problems").size(), 2u);
  EXPECT_EQ(json.at("problems")[0].at("subject"), "die model Z1801/cat_r1");
  EXPECT_EQ(json.at("summary").at("dies"), 2);
}

TEST(PdevCheck, RulesAcrossDieModelsAndUnreadableFiles) {
  BROKEN_COPY copy;
  // Each die model parses alone; together PE_LOGIC has two parents.
  copy.write(
      "helix/micro/Z1802/cat_r2.category.json",
      R"({"CATEGORY_DEFAULTS": {"PE_FABRIC": ""}, "CATEGORY_HIERARCHY": {"ROOT_CATEGORY": {"PE_FABRIC": ""},
                 "PE_FABRIC": {"PE_CLOCKING": ""}, "PE_CLOCKING": {"PE_LOGIC": ""},
                 "PE_LOGIC": {"LEAF_CATEGORY": {"TOP_FABRIC": {"LUT6": ""}}}}})");
  copy.write("helix/ddb_helix_vid_pwr.json",
             R"({"VID_SCALERS": {"hx4510": {"SG_2": {"PM_PRODUCTION": [1]}}}})");
  const RUN run = copy.pdev({"check"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out, "BROKEN  die model Z1802/cat_r2 beside the die models before it")) << run.out;
  EXPECT_TRUE(contains(run.out, "has inconsistent parent category: Old PE_FABRIC, New: PE_CLOCKING"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "BROKEN  VID data set")) << run.out;
  EXPECT_TRUE(contains(run.out, "error: vid_dag != nullptr")) << run.out;
  EXPECT_TRUE(contains(run.out, "ddb_helix_vid_pwr.json:1:")) << run.out;  // the store's line says where
}

TEST(PdevCheck, BrokenSomDataSetStopsTheCheck) {
  BROKEN_COPY copy;
  copy.write("helix/ddb_helix_som_pwr.json", R"({"SOM": {"Z1801": null}})");
  const RUN run = copy.pdev({"check"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.out, "error: som_dag != nullptr")) << run.out;
  EXPECT_TRUE(contains(run.out, "ddb_helix_som_pwr.json:1:")) << run.out;
}

}  // namespace
