#include <gtest/gtest.h>

#include <string>

#include "tests/power/pdev/categories/category_fixture.h"

class PDEV_MANAGER_TEST_ACCESS {
 public:
  static float get_utn_float(const PDEV_MANAGER& manager, UTN_DAG_NODE node) {
    return manager.get_utn_float(node);
  }
};

namespace {

class ModelConfigurationTest : public CategoryTest {
 protected:
  void SetUp() override {
    database.write("fam/micro/model/cfg1.json", R"({
      "Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m1"},
             "TOP_A": {"STATIC_MODEL": "sa", "DYNAMIC_MODEL": "da", "SUPPLY_MAP": "pa"},
             "TOP_NO_MAP": {"STATIC_MODEL": "sb", "DYNAMIC_MODEL": "db"},
             "TOP_NUMBER": {"STATIC_MODEL": 1, "DYNAMIC_MODEL": "dc", "SUPPLY_MAP": "pc"}},
      "Z2": {"TOP_A": {"STATIC_MODEL": "s2", "DYNAMIC_MODEL": "d2", "SUPPLY_MAP": "p2"}}
    })");
    database.write("fam/micro/model/cfg2.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m2"}}})");
    manager = open();
  }

  // How often the loader was asked for the model configuration `name`.
  static int fetches(const CAPTURED_DEBUG_LINES& captured, const std::string& name) {
    int count = 0;
    for (const std::string& text : captured.texts("PE"))
      count += text.rfind("fetch model/" + name + ".json", 0) == 0;
    return count;
  }

  std::unique_ptr<CATEGORY_TEST_MANAGER> manager;
};

TEST_F(ModelConfigurationTest, ModelIdReloadsOnlyForAnotherNonEmptyName) {
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg1"), "m1");
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg1"), "m1");
  EXPECT_EQ(fetches(captured, "cfg1"), 1);
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, ""), "m1");
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg2"), "m2");
  EXPECT_EQ(manager->loaded_configuration(), "cfg2");
  EXPECT_EQ(fetches(captured, "cfg1"), 1);
  EXPECT_EQ(fetches(captured, ""), 0);
}

TEST_F(ModelConfigurationTest, ModelIdFailures) {
  const UTN_MICRO_TNODES_ENUM type = UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE;
  EXPECT_EQ(error_of([&] { manager->get_model_id_for_die(key("Z1"), type, ""); }),
            "m_model_name_lookup != nullptr");
  EXPECT_EQ(error_of([&] { manager->get_model_id_for_die(key("Z1"), type, "cfg_missing"); }),
            "m_model_name_lookup != nullptr");
  const struct {
    const char* name;
    const char* die;
    UTN_MICRO_TNODES_ENUM type;
    const char* expected;
  } cases[] = {
      {"die_missing", "Z9", type, "die_dag != nullptr"},
      {"die_not_its_own_topcell", "Z2", type, "die_as_topcell_dag != nullptr"},
      {"type_missing", "Z1", UTN_MICRO_TNODES_STATIC_MODEL, "type_child != nullptr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { manager->get_model_id_for_die(key(c.die), c.type, "cfg1"); }), c.expected);
  }
  database.write("fam/micro/model/cfg_number.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": 3}}})");
  EXPECT_EQ(error_of([&] { manager->get_model_id_for_die(key("Z1"), type, "cfg_number"); }),
            "node_data.holds_string()");
}

TEST_F(ModelConfigurationTest, ModelNamesOfATopcell) {
  std::string static_model, dynamic_model, supply_map;
  manager->retrieve_model_name_for_topcell("cfg1", key("Z1"), key("TOP_A"), static_model, dynamic_model,
                                           supply_map);
  EXPECT_EQ(static_model, "sa");
  EXPECT_EQ(dynamic_model, "da");
  EXPECT_EQ(supply_map, "pa");
  const CATEGORY_TEST_MANAGER& const_manager = *manager;
  const_manager.retrieve_model_name_for_topcell(key("Z2"), key("TOP_A"), static_model, dynamic_model,
                                                supply_map);
  EXPECT_EQ(static_model + dynamic_model + supply_map, "s2d2p2");
}

TEST_F(ModelConfigurationTest, ModelNameFailuresAssignNothingBeforeAllNodesAreFound) {
  const struct {
    const char* name;
    const char* die;
    const char* topcell;
    const char* expected;
  } cases[] = {
      {"die_missing", "Z9", "TOP_A", "die_dag != nullptr"},
      {"topcell_missing", "Z1", "TOP_X", "topcell_dag != nullptr"},
      {"supply_map_missing", "Z1", "TOP_NO_MAP", "supply_map_child != nullptr"},
      {"static_model_not_text", "Z1", "TOP_NUMBER", "node_data.holds_string()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string static_model = "unset", dynamic_model = "unset", supply_map = "unset";
    EXPECT_EQ(error_of([&] {
                manager->retrieve_model_name_for_topcell("cfg1", key(c.die), key(c.topcell), static_model,
                                                         dynamic_model, supply_map);
              }),
              c.expected);
    EXPECT_EQ(static_model + dynamic_model + supply_map, "unsetunsetunset");
  }
}

TEST_F(ModelConfigurationTest, EmptyNameReloadsForModelNamesButNotBeforeAnyLoad) {
  std::string static_model, dynamic_model, supply_map;
  {
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(error_of([&] {
                manager->retrieve_model_name_for_topcell("", key("Z1"), key("TOP_A"), static_model,
                                                         dynamic_model, supply_map);
              }),
              "m_model_name_lookup != nullptr");
    EXPECT_EQ(fetches(captured, ""), 0);
  }
  manager->load_model_configuration("cfg1");
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(error_of([&] {
              manager->retrieve_model_name_for_topcell("", key("Z1"), key("TOP_A"), static_model,
                                                       dynamic_model, supply_map);
            }),
            "m_model_name_lookup != nullptr");
  EXPECT_EQ(fetches(captured, ""), 1);
  EXPECT_EQ(manager->loaded_configuration(), "");
}

TEST_F(ModelConfigurationTest, DieInPackageIgnoresTheCaseOfTheQuery) {
  manager->die_package_set().insert({key("Z1"), "ffvb1760"});
  EXPECT_TRUE(manager->die_exists_in_package(key("Z1"), "FFVB1760"));
  EXPECT_TRUE(manager->die_exists_in_package(key("Z1"), "ffvb1760"));
  EXPECT_FALSE(manager->die_exists_in_package(key("Z2"), "FFVB1760"));
  EXPECT_FALSE(manager->die_exists_in_package(key("Z1"), "FFVB1761"));
}

TEST_F(ModelConfigurationTest, FloatLeaves) {
  auto tree = utn_dag_from_json(R"({"F": 2.5, "T": "text", "B": {}})");
  UTN_DAG_NODE root = tree->get_root();
  EXPECT_EQ(PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("F"))), 2.5f);
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("X"))); }),
            "node != nullptr");
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("B"))); }),
            "node->is_leaf()");
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("T"))); }),
            "variant.holds_float()");
}

}  // namespace
