/*
 * Checks when a PDEV_MANAGER reads the data sets of a family and how it stops when one is
 * unusable. A test writes JSON files into the database, opens it and then builds a manager;
 * construction takes the SOM and MOS sets, while the VID set waits for load_vid_dag. Failures
 * arrive as exceptions carrying the text of the failed condition, which the tests compare, and
 * captured debug lines show what the store read.
 */
#include "power/pdev/pdev_manager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

// Exposes what derived managers may use.
class TEST_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::load_vid_dag;
  using PDEV_MANAGER::PDEV_MANAGER;
  UTN_DAG_NODE som_root() const { return m_som_dag_root; }
  UTN_DAG_NODE mos_root() const { return m_mos_dag_root; }
  UTN_DAG_NODE vid_root() const { return m_vid_dag_root; }
  const PDEV_VID_UTN_DATA& vid_utn_data() const { return m_vid_utn_data; }
  int default_vid_voltage_after_itd_mv() const { return m_default_vid_voltage_after_itd_mv; }
  int int_value() const { return m_int_value; }
  int vid_int_value() const { return m_vid_int_value; }
  bool flags_all_false() const { return !m_flag_value && !m_mos_disabled && !m_vid_flag; }
  bool loader_family_is(const std::string& family) const { return m_tnode_loader->get_family() == family; }
  bool model_configuration_empty() const {
    return m_model_name_lookup == nullptr && m_model_configuration_name.empty();
  }
};

// The line of the first occurrence of `text` in a source file of the project.
int line_of(const std::string& relative_path, const std::string& text) {
  // The source is read while the test runs, so PDEV_SOURCE_DIR must still point at the tree then.
  // A file that can't be opened ends the loop at once and gives -1.
  std::ifstream file(std::string(PDEV_SOURCE_DIR) + "/" + relative_path);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // The first match wins, so the text must not also stand earlier in the source, for example in
    // a comment.
    if (line.find(text) != std::string::npos) return number;
  }
  return -1;
}

class PdevManagerTest : public testing::Test {
 protected:
  // For "abc" the first path is abc/ddb_abc_som_pwr.json. The VID file is written too although
  // construction leaves it alone, so a null VID root means unread, not missing.
  void write_family(const std::string& family) {
    database.write(family + "/ddb_" + family + "_som_pwr.json", R"({"SOM": {}})");
    database.write(family + "/ddb_" + family + "_mos_pwr.json", R"({"MOS": {"MOS_SUPPORTED": 1}})");
    database.write(family + "/ddb_" + family + "_vid_pwr.json", R"({"VID_SCALERS": {}})");
  }

  // The message of the internal error that constructing a manager for
  // `family` stops with.
  MSG_INTERNAL_ERROR_EXCEPTION construction_error(const std::string& family) {
    try {
      TEST_MANAGER manager(family);
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      return error;
    }
    // ADD_FAILURE records the failure and goes on; FAIL would return without a value, which this
    // return type forbids. The blank error returned next then also fails the caller's comparison
    // of the text.
    ADD_FAILURE() << "construction did not stop";
    return MSG_INTERNAL_ERROR_EXCEPTION("", "", "", 0);
  }

  TEST_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
};

TEST_F(PdevManagerTest, ConstructionReadsSomThenMosOfTheFamily) {
  write_family("abc");
  database.open();
  // The level would outlast this test, so it is put back right after construction, before an
  // ASSERT can leave the test early.
  const int previous = msg_set_debug_level(3);
  CAPTURED_DEBUG_LINES captured;
  TEST_MANAGER manager("abc");
  msg_set_debug_level(previous);

  EXPECT_TRUE(manager.loader_family_is("abc"));
  ASSERT_NE(manager.som_root(), nullptr);
  ASSERT_NE(manager.mos_root(), nullptr);
  EXPECT_NE(manager.som_root().get_child(UTN_MICRO_TNODES_SOM), nullptr);
  EXPECT_NE(manager.mos_root().get_child(UTN_MICRO_TNODES_MOS), nullptr);
  EXPECT_EQ(manager.vid_root(), nullptr);

  // The store says which data sets it read, in order.
  std::vector<std::string> reads;
  for (const std::string& text : captured.texts("UTN")) {
    if (text.find("ddb_abc_som_pwr") != std::string::npos) reads.push_back("som");
    if (text.find("ddb_abc_mos_pwr") != std::string::npos) reads.push_back("mos");
  }
  // Comparing the whole list also catches a set reported twice or not at all: {"som", "som",
  // "mos"} would fail.
  EXPECT_EQ(reads, (std::vector<std::string>{"som", "mos"}));
}

TEST_F(PdevManagerTest, NewManagerHasTheInitialMembers) {
  write_family("abc");
  database.open();
  TEST_MANAGER manager("abc");
  EXPECT_TRUE(manager.get_default_categories().empty());
  EXPECT_TRUE(manager.get_root_categories().empty());
  EXPECT_TRUE(manager.get_category_hierarchy().empty());
  EXPECT_TRUE(manager.get_vid_package_balls().empty());
  EXPECT_TRUE(manager.get_vid_voltages_mv().empty());
  EXPECT_EQ(manager.int_value(), -1);
  EXPECT_EQ(manager.vid_int_value(), -1);
  EXPECT_TRUE(manager.flags_all_false());
  EXPECT_EQ(manager.default_vid_voltage_after_itd_mv(), POWER_OPEN);
  EXPECT_TRUE(manager.model_configuration_empty());

  const PDEV_MANAGER::PDEV_VID_UTN_DATA& vid = manager.vid_utn_data();
  // The bounds start crossed, minimum above maximum, which marks an empty range: a first voltage
  // compared with them, say 720, is below the one and above the other, so it can become both.
  EXPECT_EQ(vid.min_voltage_mv, std::numeric_limits<int>::max());
  EXPECT_EQ(vid.max_voltage_mv, std::numeric_limits<int>::min());
  EXPECT_EQ(vid.default_voltage_mv, -1);
  EXPECT_TRUE(vid.static_scalers.empty());
  EXPECT_EQ(vid.itd_voltage_cutoff_mv, -1.0f);
  EXPECT_EQ(vid.itd_temp_cutoff_c, -1.0f);
  EXPECT_EQ(vid.itd_slope, -1.0f);
}

TEST_F(PdevManagerTest, LoadVidDagOnceThenStops) {
  write_family("abc");
  database.open();
  TEST_MANAGER manager("abc");
  manager.load_vid_dag("abc");
  EXPECT_NE(manager.vid_root().get_child(UTN_MICRO_TNODES_VID_SCALERS), nullptr);
  try {
    // The root from the first load is still set, so this call must stop on the check instead of
    // replacing the tree.
    manager.load_vid_dag("abc");
    FAIL() << "a second load returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "m_vid_dag_root == nullptr");
    EXPECT_EQ(error.file(), "power/pdev/pdev_manager.cpp");
    // The expected line is looked up in the source, so edits above the check don't break the test,
    // while rewording the check makes line_of return -1.
    EXPECT_EQ(error.line(),
              line_of("power/pdev/pdev_manager.cpp", "PDEV_ASSERT(m_vid_dag_root == nullptr);"));
  }
}

TEST_F(PdevManagerTest, MissingVidDataSetStops) {
  // No VID file exists here, yet construction succeeds: the gap shows only when load_vid_dag asks
  // for the set.
  database.write("abc/ddb_abc_som_pwr.json", "{}").write("abc/ddb_abc_mos_pwr.json", R"({"MOS": {}})");
  database.open();
  TEST_MANAGER manager("abc");
  try {
    manager.load_vid_dag("abc");
    FAIL() << "the load returned";
  } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
    EXPECT_EQ(error.text(), "vid_dag != nullptr");
  }
}

TEST_F(PdevManagerTest, UnreadableSomStopsBeforeMosIsRead) {
  // Valid JSON, but an array as the value of SOM makes the whole set unreadable. The MOS set is
  // good, so the stop must come from SOM.
  database.write("abc/ddb_abc_som_pwr.json", R"({"SOM": [1, 2]})");
  database.write("abc/ddb_abc_mos_pwr.json", R"({"MOS": {}})");
  database.open();
  CAPTURED_DEBUG_LINES captured;
  const MSG_INTERNAL_ERROR_EXCEPTION error = construction_error("abc");
  EXPECT_EQ(error.text(), "som_dag != nullptr");
  EXPECT_EQ(error.module(), "PDEV");
  EXPECT_EQ(error.file(), "power/pdev/pdev_manager.cpp");
  EXPECT_EQ(error.line(), line_of("power/pdev/pdev_manager.cpp", "PDEV_ASSERT(som_dag != nullptr);"));
  for (const std::string& text : captured.texts("UTN"))
    EXPECT_EQ(text.find("mos_pwr"), std::string::npos) << text;
}

// Every way a data set can be unreadable stops the manager with the same
// condition, after the store's one line that says why.
TEST_F(PdevManagerTest, BadSomDataSetsStopWithTheSameCondition) {
  struct CASE {
    const char* name;
    const char* family;
    const char* text;  // null: no file at all
  };
  const CASE cases[] = {
      {"missing", "fam_missing", nullptr},
      {"not_json", "fam_not_json", "SOM = 1"},
      {"truncated", "fam_truncated", R"({"SOM": {"Z1": 1.0)"},
      {"array", "fam_array", "[]"},
      {"true", "fam_true", R"({"SOM": true})"},
      {"false", "fam_false", R"({"SOM": false})"},
      {"null", "fam_null", R"({"SOM": null})"},
      {"duplicate", "fam_duplicate", R"({"SOM": 1, "SOM": 2})"},
      {"too_large", "fam_too_large", R"({"SOM": 1e39})"},
  };
  for (const CASE& c : cases) {
    // Each case has a family of its own, so one case's file can't serve another.
    if (c.text != nullptr)
      database.write(std::string(c.family) + "/ddb_" + c.family + "_som_pwr.json", c.text);
  }
  database.open();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(construction_error(c.family).text(), "som_dag != nullptr");
    std::vector<std::string> level0;
    for (const TEST_DEBUG_LINE& line : captured.lines) {
      if (line.level == 0) level0.push_back(line.text);
    }
    // ASSERT guards the index below. Leaving here also ends the loop, so later cases then go
    // untested.
    ASSERT_EQ(level0.size(), 1u);
    EXPECT_NE(level0[0].find("ddb_" + std::string(c.family) + "_som_pwr.json"), std::string::npos)
        << level0[0];
  }
}

TEST_F(PdevManagerTest, FamilyNameThatLeavesTheRootIsNotFound) {
  TEST_DATABASE outside;
  // Putting ".." into the naming pattern of write_family gives exactly this file name.
  outside.write("ddb_.._som_pwr.json", "{}");
  database.open();
  for (const char* family : {"..", "../x", "a/b", ".hidden", ""}) {
    SCOPED_TRACE(family);
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(construction_error(family).text(), "som_dag != nullptr");
  }
}

TEST_F(PdevManagerTest, MissingRootAndMosDataSetStop) {
  database.write("empty_som/ddb_empty_som_som_pwr.json", "");
  // An empty object is accepted as a SOM set, unlike the zero-length file above, so this family
  // gets as far as MOS.
  database.write("no_mos/ddb_no_mos_som_pwr.json", "{}");
  database.open();
  EXPECT_EQ(construction_error("empty_som").text(), "som_dag != nullptr");
  EXPECT_EQ(construction_error("no_mos").text(), "mos_dag != nullptr");
}

}  // namespace
