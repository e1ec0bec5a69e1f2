// The category lookup: parses a die model on first demand, then answers from
// the cache.
#include <algorithm>
#include <string>

#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "power/pdev/pdev_configuration_rollback.h"
#include "power/pdev/pdev_manager.h"

const PDEV_MANAGER::PDEV_DIE_MODEL_CACHE& PDEV_MANAGER::find_or_parse_die_model(
    UTN_MICRO_TNODES_ENUM znum, const std::string& model_id, const std::string& model_configuration_name) {
  // Found with one hash of the model ID when the die model is parsed; the
  // die's name is looked up only for a message.
  auto znum_entry = m_category_cache.find(znum);
  auto model_entry = decltype(znum_entry->second.begin()){};
  if (znum_entry != m_category_cache.end() &&
      (model_entry = znum_entry->second.find(model_id)) != znum_entry->second.end()) {
    return model_entry->second;
  }
  UTN_DAG_NODE znum_category_root = get_znum_category_root(znum, model_configuration_name);
  parse_molecule_categories_in_die_model(znum_category_root, znum, model_id);
  znum_entry = m_category_cache.find(znum);
  if (znum_entry == m_category_cache.end()) {
    PDEV_INTERNAL_ERROR("Could not find cache entry for zNumber " + std::string(utn_get_debug_string(znum)) +
                        ".");
  }
  model_entry = znum_entry->second.find(model_id);
  if (model_entry == znum_entry->second.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for model ID " + model_id + " under cache[" +
                        utn_get_debug_string(znum) + "].");
  }
  return model_entry->second;
}

const std::string PDEV_MANAGER::parse_die_model(UTN_MICRO_TNODES_ENUM znum,
                                                const std::string& model_configuration_name) {
  THR_SCOPED_MUTEX lock(pdev_library_mutex_to_lock());
  PDEV_CONFIGURATION_ROLLBACK rollback(
      m_model_configuration_name, m_model_name_lookup,
      pdev_loads_configuration(model_configuration_name, m_model_configuration_name));
  std::string model_id =
      get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);
  find_or_parse_die_model(znum, model_id, model_configuration_name);
  return model_id;
}

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::get_full_category_info(
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_configuration_name) {
  THR_SCOPED_MUTEX lock(pdev_library_mutex_to_lock());
  // A stop puts back the configuration that this question loaded.
  PDEV_CONFIGURATION_ROLLBACK rollback(
      m_model_configuration_name, m_model_name_lookup,
      pdev_loads_configuration(model_configuration_name, m_model_configuration_name));
  const std::string model_id =
      get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);
  const PDEV_DIE_MODEL_CACHE& die_model = find_or_parse_die_model(znum, model_id, model_configuration_name);
  const auto znum_name = [znum]() { return std::string(utn_get_debug_string(znum)); };
  auto topcell_entry = die_model.find(topcell);
  if (topcell_entry == die_model.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for topcell " +
                        std::string(utn_get_debug_string(topcell)) + " under cache[" + znum_name() + "][" +
                        model_id + "].");
  }
  auto molecule_entry = topcell_entry->second.find(molecule);
  if (molecule_entry == topcell_entry->second.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for molecule " +
                        std::string(utn_get_debug_string(molecule)) + " under cache[" + znum_name() + "][" +
                        model_id + "][" + utn_get_debug_string(topcell) + "].");
  }
  return molecule_entry->second;
}

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::get_full_category_info(
    const PE2& pe, UTN_MICRO_TNODES_ENUM znum, const std::string& model_configuration_name) {
  return get_full_category_info(pe.m_topcell, pe.m_molecule, znum, model_configuration_name);
}

PDEV_PE_CATEGORY PDEV_MANAGER::get_molecule_category(const PE2& pe, UTN_MICRO_TNODES_ENUM znum,
                                                     const std::string& model_configuration_name) {
  const PDEV_PE_CATEGORY_INFO& info =
      get_full_category_info(pe.m_topcell, pe.m_molecule, znum, model_configuration_name);
  if (!info.is_attribute_dependent) {
    const PDEV_CATEGORY_PATH& path = info.category_paths.begin()->second;
    return PDEV_PE_CATEGORY(path, path[path.size() - 2]);
  }
  // The attribute keys of the first stored combination, the one the leaf
  // parser holds every later definition to, with the instance's values. The
  // thread keeps the map of its last question: asked again with the same
  // keys (the usual case), it only takes the new values, so the lookup
  // allocates nothing. A nested question (from get_attribute_value) builds
  // its own.
  thread_local PDEV_ATTRIBUTE_MAP t_asked;
  thread_local bool t_asked_in_use = false;
  const bool nested = t_asked_in_use;
  PDEV_ATTRIBUTE_MAP own;
  PDEV_ATTRIBUTE_MAP& attribute_map = nested ? own : t_asked;
  const PDEV_ATTRIBUTE_MAP& reference = info.category_paths.begin()->first;
  const bool same_keys =
      attribute_map.size() == reference.size() &&
      std::equal(attribute_map.begin(), attribute_map.end(), reference.begin(),
                 [](const auto& asked, const auto& stored) { return asked.first == stored.first; });
  if (!same_keys) {
    attribute_map.clear();
    for (const auto& attribute : reference)
      attribute_map.emplace_hint(attribute_map.end(), attribute.first, attribute.second);
  }
  // The thread's map is free again however the queries end (one may throw).
  struct RELEASE {
    bool* in_use;
    ~RELEASE() {
      if (in_use != nullptr) *in_use = false;
    }
  } release{nested ? nullptr : &t_asked_in_use};
  t_asked_in_use = true;
  for (auto& attribute : attribute_map) attribute.second = pe.get_attribute_value(attribute.first);
  auto found = info.category_paths.find(attribute_map);
  if (found == info.category_paths.end()) PDEV_INTERNAL_ERROR("Category not found!");
  const PDEV_CATEGORY_PATH& path = found->second;
  return PDEV_PE_CATEGORY(path, path[path.size() - 2]);
}

std::unordered_set<PE_HIER_CATEGORY_ENUM> PDEV_MANAGER::get_molecule_category(
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_configuration_name) {
  const PDEV_PE_CATEGORY_INFO& info =
      get_full_category_info(topcell, molecule, znum, model_configuration_name);
  std::unordered_set<PE_HIER_CATEGORY_ENUM> categories;
  for (const auto& definition : info.category_paths) {
    categories.insert(definition.second[definition.second.size() - 2]);
  }
  return categories;
}
