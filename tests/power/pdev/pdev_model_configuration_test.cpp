/*
 * Checks how a manager loads model configurations, keeps one of them loaded, and answers questions
 * about dies and topcells from it. The fixture writes two configurations before it opens the
 * manager; a question that names another configuration loads that one first, and a question that
 * fails must leave the loaded one in place. Captured "fetch" debug lines tell a real load from an
 * answer out of the loaded tree. Two smaller tests cover the lookup of a die in a package and the
 * reading of float leaves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/power/pdev/categories/category_fixture.h"

// Forwards to get_utn_float for the FloatLeaves test. It stands outside the unnamed namespace
// because a class inside one is a distinct type that no declaration in another source file could
// name.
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
    // The levels are die, topcell, then model kind. Z1 also appears as a topcell of itself, which
    // is where its model ID is found; Z2 has no such entry. The other topcells of Z1 each spoil
    // one field for the failure tests.
    database.write("fam/micro/model/cfg1.json", R"({
      "Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m1"},
             "TOP_A": {"STATIC_MODEL": "sa", "DYNAMIC_MODEL": "da", "SUPPLY_MAP": "pa"},
             "TOP_NO_MAP": {"STATIC_MODEL": "sb", "DYNAMIC_MODEL": "db"},
             "TOP_NUMBER": {"STATIC_MODEL": 1, "DYNAMIC_MODEL": "dc", "SUPPLY_MAP": "pc"},
             "TOP_MAP_NUMBER": {"STATIC_MODEL": "sd", "DYNAMIC_MODEL": "dd", "SUPPLY_MAP": 4}},
      "Z2": {"TOP_A": {"STATIC_MODEL": "s2", "DYNAMIC_MODEL": "d2", "SUPPLY_MAP": "p2"}}
    })");
    database.write("fam/micro/model/cfg2.json", R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m2"}}})");
    manager = open();
  }

  // How often the loader was asked for the model configuration `name`.
  static int fetches(const CAPTURED_DEBUG_LINES& captured, const std::string& name) {
    int count = 0;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test,
    // and the bool adds 0 or 1. An empty name looks for "fetch model/.json".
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
  // An empty name means the configuration already loaded, so this answers from cfg1 without a
  // fetch.
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, ""), "m1");
  EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, "cfg2"), "m2");
  EXPECT_EQ(manager->loaded_configuration(), "cfg2");
  EXPECT_EQ(fetches(captured, "cfg1"), 1);
  EXPECT_EQ(fetches(captured, ""), 0);
}

TEST_F(ModelConfigurationTest, ModelIdFailures) {
  const UTN_MICRO_TNODES_ENUM type = UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE;
  // Must come before the cfg1 cases: an empty name stops here only because nothing is loaded yet.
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
  // The cases fail one level deeper each time: no Z9 at all, Z2 without a Z2 topcell, and Z1 under
  // Z1 without a STATIC_MODEL.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { manager->get_model_id_for_die(key(c.die), c.type, "cfg1"); }), c.expected);
  }
  // Written after the database was opened, and still found when the question names it.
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
  // The overload without a configuration name is callable on a const manager: it reads what the
  // call above loaded and can't load anything itself.
  const_manager.retrieve_model_name_for_topcell(key("Z2"), key("TOP_A"), static_model, dynamic_model,
                                                supply_map);
  EXPECT_EQ(static_model + dynamic_model + supply_map, "s2d2p2");
}

TEST_F(ModelConfigurationTest, ModelNameFailuresAssignNothing) {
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
      {"supply_map_not_text", "Z1", "TOP_MAP_NUMBER", "node_data.holds_string()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs may be assigned only after all three names have been read. For TOP_NO_MAP, "sb"
    // and "db" are readable, yet the missing supply map must leave both strings at "unset".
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
  // Unlike get_model_id_for_die, this question takes an empty name as a different configuration
  // once cfg1 is loaded, and tries to fetch it. Before any load the stored name is empty as well,
  // and no fetch happened.
  EXPECT_EQ(fetches(captured, ""), 1);
  // The configuration without data is not loaded: cfg1 stays.
  EXPECT_EQ(manager->loaded_configuration(), "cfg1");
}

// Every way a load, or a question that loads, can stop: the configuration
// loaded before stays loaded, the question stops again the same way, and
// questions of the loaded configuration answer as they did.
TEST_F(ModelConfigurationTest, AStopKeepsTheLoadedConfiguration) {
  database.write("fam/micro/model/cfg_no_z1.json", R"({"Z2": {"Z2": {"CATEGORY_MODEL_TYPE": "m9"}}})");
  // This configuration itself loads; the fault lies in the category file of its model, which has
  // no CATEGORY_DEFAULTS. The stop therefore comes after the new configuration was read, and cfg1
  // must still be the loaded one.
  database.write("fam/micro/model/cfg_broken_model.json",
                 R"({"Z1": {"Z1": {"CATEGORY_MODEL_TYPE": "m_broken"}}})");
  database.write("fam/micro/Z1/m_broken.category.json", R"({"CATEGORY_HIERARCHY": {}})");
  const UTN_MICRO_TNODES_ENUM type = UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE;
  // The lambdas below hold these by reference, so they must outlive the table.
  std::string static_model = "unset", dynamic_model = "unset", supply_map = "unset";
  const struct {
    const char* name;
    std::function<void()> question;
    const char* expected;
  } cases[] = {
      {"load_without_data", [&] { manager->load_model_configuration("cfg_missing"); },
       "m_model_name_lookup != nullptr"},
      {"model_id_from_a_configuration_without_data",
       [&] { manager->get_model_id_for_die(key("Z1"), type, "cfg_missing"); },
       "m_model_name_lookup != nullptr"},
      {"model_id_of_a_die_the_configuration_lacks",
       [&] { manager->get_model_id_for_die(key("Z1"), type, "cfg_no_z1"); }, "die_dag != nullptr"},
      {"model_names_of_a_topcell_the_configuration_lacks",
       [&] {
         manager->retrieve_model_name_for_topcell("cfg2", key("Z1"), key("TOP_A"), static_model,
                                                  dynamic_model, supply_map);
       },
       "topcell_dag != nullptr"},
      {"category_question_on_broken_data",
       [&] { manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg_broken_model"); },
       "Could not find category_defaults for zNumber Z1"},
      {"die_model_parse_on_broken_data", [&] { manager->parse_die_model(key("Z1"), "cfg_broken_model"); },
       "Could not find category_defaults for zNumber Z1"},
  };
  manager->load_model_configuration("cfg1");
  // Comparing the root as well as the name shows that the tree was kept, not dropped and loaded
  // again.
  const UTN_DAG_NODE cfg1_root = manager->model_name_lookup();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.question), c.expected);
    // Asked twice on purpose: a failed first try must not leave a state in which the second one
    // succeeds or fails differently.
    EXPECT_EQ(error_of(c.question), c.expected);
    EXPECT_EQ(manager->loaded_configuration(), "cfg1");
    EXPECT_EQ(manager->model_name_lookup(), cfg1_root);
    EXPECT_EQ(manager->get_model_id_for_die(key("Z1"), type, ""), "m1");
    EXPECT_EQ(static_model + dynamic_model + supply_map, "unsetunsetunset");
  }
}

TEST_F(ModelConfigurationTest, DieInPackageIgnoresTheCaseOfTheQuery) {
  // The set holds the package in lower case and only the query is folded: "FFVB1760" is looked up
  // as "ffvb1760".
  manager->die_package_set().insert({key("Z1"), "ffvb1760"});
  EXPECT_TRUE(manager->die_exists_in_package(key("Z1"), "FFVB1760"));
  EXPECT_TRUE(manager->die_exists_in_package(key("Z1"), "ffvb1760"));
  EXPECT_FALSE(manager->die_exists_in_package(key("Z2"), "FFVB1760"));
  EXPECT_FALSE(manager->die_exists_in_package(key("Z1"), "FFVB1761"));
}

TEST_F(ModelConfigurationTest, FloatLeaves) {
  // The tree must stay alive while its nodes are used.
  auto tree = utn_dag_from_json(R"({"F": 2.5, "T": "text", "B": {}})");
  UTN_DAG_NODE root = tree->get_root();
  EXPECT_EQ(PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("F"))), 2.5f);
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("X"))); }),
            "node != nullptr");
  // Each case passes the checks before its own: X gives a null node, B exists but is an object,
  // and T is a leaf that holds text.
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("B"))); }),
            "node->is_leaf()");
  EXPECT_EQ(error_of([&] { PDEV_MANAGER_TEST_ACCESS::get_utn_float(*manager, root.get_child(key("T"))); }),
            "variant.holds_float()");
}

}  // namespace
