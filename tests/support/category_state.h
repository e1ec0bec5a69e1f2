// Test support: a manager whose category state can be copied, to compare it
// before and after a call (the unit tests and the fuzz targets).
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "power/pdev/pdev_manager.h"

// What a manager's category containers and loaded configuration hold,
// copied in ordered form.
struct CATEGORY_STATE {
  std::set<PE_HIER_CATEGORY_ENUM> defaults, roots;
  std::map<PE_HIER_CATEGORY_ENUM, std::set<PE_HIER_CATEGORY_ENUM>> hierarchy;
  std::map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM> parents;
  // (die, model ID, topcell, molecule) -> (attribute dependent, combination -> path)
  std::map<std::tuple<UTN_MICRO_TNODES_ENUM, std::string, UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>,
           std::pair<bool, std::map<PDEV_ATTRIBUTE_MAP, PDEV_CATEGORY_PATH>>>
      cache;
  std::set<std::pair<UTN_MICRO_TNODES_ENUM, std::string>> cached_die_models;  // empty ones too
  std::string configuration;

  bool operator==(const CATEGORY_STATE& other) const {
    return std::tie(defaults, roots, hierarchy, parents, cache, cached_die_models, configuration) ==
           std::tie(other.defaults, other.roots, other.hierarchy, other.parents, other.cache,
                    other.cached_die_models, other.configuration);
  }
  bool operator!=(const CATEGORY_STATE& other) const { return !(*this == other); }
};

// A manager that hands out a copy of its category state, and parses a die
// model without a question as derived managers may.
class CATEGORY_STATE_MANAGER : public PDEV_MANAGER {
 public:
  using PDEV_MANAGER::parse_die_model;
  using PDEV_MANAGER::PDEV_MANAGER;

  CATEGORY_STATE category_state() const {
    CATEGORY_STATE state;
    state.defaults = {m_default_categories.begin(), m_default_categories.end()};
    state.roots = {m_root_categories.begin(), m_root_categories.end()};
    for (const auto& [category, children] : m_category_hierarchy)
      state.hierarchy[category] = {children.begin(), children.end()};
    state.parents = {m_category_parent_map.begin(), m_category_parent_map.end()};
    for (const auto& [die, models] : m_category_cache) {
      for (const auto& [model_id, topcells] : models) {
        state.cached_die_models.emplace(die, model_id);
        for (const auto& [topcell, molecules] : topcells) {
          for (const auto& [molecule, info] : molecules) {
            state.cache[{die, model_id, topcell, molecule}] = {
                info.is_attribute_dependent, {info.category_paths.begin(), info.category_paths.end()}};
          }
        }
      }
    }
    state.configuration = m_model_configuration_name;
    return state;
  }

  // Whether some die model of `die` is in the cache.
  bool has_parsed(UTN_MICRO_TNODES_ENUM die) const { return m_category_cache.count(die) != 0; }
};
