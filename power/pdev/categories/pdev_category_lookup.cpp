// The category lookup: parses a die model on first demand, then answers from
// the cache.
#include <string>

#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "power/pdev/pdev_manager.h"

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::get_full_category_info(
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_configuration_name) {
  THR_SCOPED_MUTEX lock(pdev_get_library_mutex());
  const std::string model_id =
      get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);

  auto znum_entry = m_category_cache.find(znum);
  if (znum_entry == m_category_cache.end() || znum_entry->second.count(model_id) == 0) {
    UTN_DAG_NODE znum_category_root = get_znum_category_root(znum, model_configuration_name);
    parse_molecule_categories_in_die_model(znum_category_root, znum, model_id);
    znum_entry = m_category_cache.find(znum);
  }

  const std::string znum_name = utn_get_debug_string(znum);
  if (znum_entry == m_category_cache.end()) {
    PDEV_INTERNAL_ERROR("Could not find cache entry for zNumber " + znum_name + ".");
  }
  auto model_entry = znum_entry->second.find(model_id);
  if (model_entry == znum_entry->second.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for model ID " + model_id + " under cache[" +
                        znum_name + "].");
  }
  auto topcell_entry = model_entry->second.find(topcell);
  if (topcell_entry == model_entry->second.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for topcell " +
                        std::string(utn_get_debug_string(topcell)) + " under cache[" + znum_name + "][" +
                        model_id + "].");
  }
  auto molecule_entry = topcell_entry->second.find(molecule);
  if (molecule_entry == topcell_entry->second.end()) {
    PDEV_INTERNAL_ERROR("Could not find category cache entry for molecule " +
                        std::string(utn_get_debug_string(molecule)) + " under cache[" + znum_name + "][" +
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
  // parser holds every later definition to.
  PDEV_ATTRIBUTE_MAP attribute_map;
  for (const auto& attribute : info.category_paths.begin()->first) {
    attribute_map.emplace(attribute.first, pe.get_attribute_value(attribute.first));
  }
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
