#include <gtest/gtest.h>

#include <string>

#include "power/interfaces/pe.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

class PeMicroTnodesTest : public testing::Test {
 protected:
  void SetUp() override {
    database.write("fam/micro/model/cfg_a.json", R"({"Z1": {"TOP": {"STATIC_MODEL": "s"}}})")
        .write("fam/micro/Z1/m1.category.json", R"({"CATEGORY_DEFAULTS": {}})")
        .write("fam/micro/Z1/broken.category.json", R"({"A": 1, "A": 2})")
        .write("secret.category.json", R"({"SECRET": 1})")
        .open();
  }
  TEST_DATABASE database;
};

TEST_F(PeMicroTnodesTest, ReadsByGroupNameAndKindAndKeepsTheTree) {
  PE_MICRO_TNODES loader("fam");
  UTN_MICRO_TNODES_DAG& model = loader.fetch_micro_tnodes_dag("model", "cfg_a", "");
  ASSERT_NE(model.get_root(), nullptr);
  EXPECT_NE(model.get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string("Z1")), nullptr);
  EXPECT_EQ(&loader.fetch_micro_tnodes_dag("model", "cfg_a", ""), &model);

  UTN_MICRO_TNODES_DAG& category = loader.fetch_micro_tnodes_dag("Z1", "m1", "category");
  ASSERT_NE(category.get_root(), nullptr);
  EXPECT_NE(category.get_root().get_child(UTN_MICRO_TNODES_CATEGORY_DEFAULTS), nullptr);
}

TEST_F(PeMicroTnodesTest, NoSuchDataAnswersATreeWithANullRoot) {
  PE_MICRO_TNODES loader("fam");
  const struct {
    const char* name;
    const char* group;
    const char* data;
    const char* kind;
    bool says_why;  // a level-0 line explains it
  } cases[] = {
      {"missing_file", "model", "cfg_b", "", false},
      {"missing_kind", "Z1", "m1", "power", false},
      {"invalid_json", "Z1", "broken", "category", true},
      {"group_leaves_root", "../..", "secret", "category", true},
      {"name_with_separator", "Z1", "../../../secret", "category", true},
      {"kind_with_separator", "Z1", "m1", "/category", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(loader.fetch_micro_tnodes_dag(c.group, c.data, c.kind).get_root(), nullptr);
    int level0 = 0;
    for (const TEST_DEBUG_LINE& line : captured.lines) level0 += line.level == 0;
    EXPECT_EQ(level0, c.says_why ? 1 : 0);
  }
  PE_MICRO_TNODES outside_family("..");
  EXPECT_EQ(outside_family.fetch_micro_tnodes_dag("fam", "secret", "category").get_root(), nullptr);
}

}  // namespace
