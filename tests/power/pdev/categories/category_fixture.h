// A small device database for category tests: family "fam", a model
// configuration "cfg" that maps each die to its category model ID, and one
// category data file per die model.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "power/pdev/pdev_manager.h"
#include "tests/support/category_state.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

// Exposes what derived managers may use.
class CATEGORY_TEST_MANAGER : public CATEGORY_STATE_MANAGER {
 public:
  using CATEGORY_STATE_MANAGER::CATEGORY_STATE_MANAGER;
  using PDEV_MANAGER::parse_molecule_categories_in_die_model;
  const std::string& loaded_configuration() const { return m_model_configuration_name; }
  UTN_DAG_NODE model_name_lookup() const { return m_model_name_lookup; }
  const auto& category_cache() const { return m_category_cache; }
  const auto& category_parent_map() const { return m_category_parent_map; }
  std::unordered_set<std::pair<UTN_MICRO_TNODES_ENUM, std::string>, PDEV_DIE_PACKAGE_HASH>&
  die_package_set() {
    return m_die_package_set;
  }
};

// Categories (and molecules) every fixture database knows.
inline const char* const k_fixture_categories = R"({
  "ROOT": "Root", "ROOT2": "Second root", "CORE": "Core", "LOGIC": "Logic", "MEMORY": "Memory",
  "IO": "I/O", "CLK": "Clocking", "LUT": "LUT", "FF": "Flip-flop", "RAM": "Block RAM", "DSP": "DSP"
})";

class CategoryTest : public testing::Test {
 protected:
  CategoryTest() {
    database.write("fam/ddb_fam_som_pwr.json", R"({"SOM": {}})");
    database.write("fam/ddb_fam_mos_pwr.json", R"({"MOS": {}})");
  }

  // Category data `json` for `die` under model ID `model_id`, named in "cfg".
  void add_die_model(const std::string& die, const std::string& model_id, const std::string& json) {
    database.write("fam/micro/" + die + "/" + model_id + ".category.json", json);
    config[die] = model_id;
  }

  // Writes the configurations and the category table, opens the database and
  // builds a manager.
  std::unique_ptr<CATEGORY_TEST_MANAGER> open(const std::string& categories = k_fixture_categories) {
    std::string text = "{";
    for (const auto& [die, model_id] : config) {
      if (text.size() > 1) text += ",";
      text += "\"" + die + "\": {\"" + die + "\": {\"CATEGORY_MODEL_TYPE\": \"" + model_id + "\"}}";
    }
    text += "}";
    database.write("fam/micro/model/cfg.json", text);
    database.write("hier_categories.json", categories);
    database.open();
    return std::make_unique<CATEGORY_TEST_MANAGER>("fam");
  }

  // The text of the internal error that `action` stops with.
  template <class ACTION>
  static std::string error_of(ACTION action) {
    try {
      action();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) {
      return error.text();
    }
    return "(no internal error)";
  }

  static UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_intern_utn_micro_tnodes_enum(name); }
  static PE_HIER_CATEGORY_ENUM category(const char* name) {
    return pe_get_pe_hier_category_enum_by_string(name);
  }
  static std::vector<PE_HIER_CATEGORY_ENUM> path(std::initializer_list<const char*> names) {
    std::vector<PE_HIER_CATEGORY_ENUM> result;
    for (const char* name : names) result.push_back(category(name));
    return result;
  }

  TEST_DATABASE database;
  THROWING_INTERNAL_ERRORS errors;
  std::map<std::string, std::string> config;
};
