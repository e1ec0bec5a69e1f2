// The category lookup: parses a die model on first demand, then answers from
// the cache, through the die model's lookup table once it has one.
#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "power/interfaces/thr.h"
#include "power/pdev/categories/pdev_category_tables.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_locked_operation.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "power/pdev/pdev_configuration_rollback.h"
#include "power/pdev/pdev_manager.h"
#include "power/pdev/pdev_model_id_memo.h"

const PDEV_MANAGER::PDEV_DIE_MODEL_CACHE& PDEV_MANAGER::find_or_parse_die_model(
    UTN_MICRO_TNODES_ENUM znum, const std::string& model_id, const std::string& model_configuration_name,
    bool& parsed) {
  parsed = false;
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
  parsed = true;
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
  return pdev_run_locked([&]() -> std::string {
    PDEV_CONFIGURATION_ROLLBACK rollback(
        m_model_configuration_name, m_model_name_lookup,
        pdev_loads_configuration(model_configuration_name, m_model_configuration_name));
    std::string model_id =
        get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);
    bool parsed = false;
    find_or_parse_die_model(znum, model_id, model_configuration_name, parsed);
    return model_id;
  });
}

const pdev::core::CategoryTable* PDEV_MANAGER::find_category_table(UTN_MICRO_TNODES_ENUM znum,
                                                                   const std::string& model_id) const {
  return m_category_tables->find(znum, model_id);
}

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::find_category_info(UTN_MICRO_TNODES_ENUM topcell,
                                                              UTN_MICRO_TNODES_ENUM molecule,
                                                              UTN_MICRO_TNODES_ENUM znum,
                                                              const std::string& model_configuration_name,
                                                              const pdev::core::CategoryTable*& table,
                                                              const pdev::core::MoleculeRecord*& entry) {
  // The record in the die model asked about last is found before the lock
  // is taken: most questions are about the die model of the one before.
  const pdev::core::CategoryTable* guessed_table = nullptr;
  const pdev::core::MoleculeRecord* guessed = m_category_tables->guess(topcell, molecule, guessed_table);
  return pdev_run_locked([&]() -> const PDEV_PE_CATEGORY_INFO& {
    const bool loads = pdev_loads_configuration(model_configuration_name, m_model_configuration_name);
    // A stop puts back the configuration that this question loaded.
    PDEV_CONFIGURATION_ROLLBACK rollback(m_model_configuration_name, m_model_name_lookup, loads);
    // The model-ID query is asked on every question: a derived manager may
    // answer another model ID from one call to the next. Only a manager of
    // this very class is sure to answer with the base query, which, under the
    // mutex and loading nothing, answers what its memo holds when it holds
    // the die: that answer is read here in place, without the call and the
    // copy. The memo keeps it until a configuration is loaded.
    const std::string* model_id = nullptr;
    if (!loads && typeid(*this) == typeid(PDEV_MANAGER)) {
      model_id = m_model_id_memo->find(m_model_name_lookup, znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE);
    }
    std::string asked;
    if (model_id == nullptr) {
      asked = get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);
      model_id = &asked;
    }
    table = m_category_tables->find(znum, *model_id);
    entry = table == guessed_table ? guessed : table != nullptr ? table->find(topcell, molecule) : nullptr;
    if (entry != nullptr) return *entry->info;
    // A parse may load a configuration, which empties the memo: what follows
    // works on a copy of the model ID.
    if (model_id != &asked) asked = *model_id;
    return find_category_info_in_cache(topcell, molecule, znum, asked, model_configuration_name, table,
                                       entry);
  });
}

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::find_category_info_in_cache(
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_id, const std::string& model_configuration_name,
    const pdev::core::CategoryTable*& table, const pdev::core::MoleculeRecord*& entry) {
  bool parsed = false;
  const PDEV_DIE_MODEL_CACHE& die_model =
      find_or_parse_die_model(znum, model_id, model_configuration_name, parsed);
  // A die model parsed just now has its table: from now on that answers.
  if (parsed) {
    table = m_category_tables->find(znum, model_id);
    entry = table != nullptr ? table->find(topcell, molecule) : nullptr;
    if (entry != nullptr) return *entry->info;
  }
  table = nullptr;
  entry = nullptr;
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
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_configuration_name) {
  const pdev::core::CategoryTable* table = nullptr;
  const pdev::core::MoleculeRecord* entry = nullptr;
  return find_category_info(topcell, molecule, znum, model_configuration_name, table, entry);
}

const PDEV_PE_CATEGORY_INFO& PDEV_MANAGER::get_full_category_info(
    const PE2& pe, UTN_MICRO_TNODES_ENUM znum, const std::string& model_configuration_name) {
  return get_full_category_info(pe.m_topcell, pe.m_molecule, znum, model_configuration_name);
}

PDEV_PE_CATEGORY PDEV_MANAGER::get_molecule_category(const PE2& pe, UTN_MICRO_TNODES_ENUM znum,
                                                     const std::string& model_configuration_name) {
  const pdev::core::CategoryTable* table = nullptr;
  const pdev::core::MoleculeRecord* entry = nullptr;
  const PDEV_PE_CATEGORY_INFO& info =
      find_category_info(pe.m_topcell, pe.m_molecule, znum, model_configuration_name, table, entry);
  // The table and its records never change: read without the lock.
  if (entry != nullptr) {
    if (!entry->attribute_dependent()) return PDEV_PE_CATEGORY(*entry->plain_path, entry->innermost);
    // The instance's values of the reference keys, each asked once, in
    // ascending key order.
    const std::uint32_t count = entry->key_count;
    UTN_MICRO_TNODES_ENUM few[8];
    std::vector<UTN_MICRO_TNODES_ENUM> many;
    UTN_MICRO_TNODES_ENUM* values = few;
    if (count > 8) {
      many.resize(count);
      values = many.data();
    }
    const UTN_MICRO_TNODES_ENUM* keys = table->reference_keys(*entry);
    for (std::uint32_t i = 0; i < count; ++i) values[i] = pe.get_attribute_value(keys[i]);
    const pdev::core::DefinitionRecord* chosen = table->choose(*entry, values);
    if (chosen == nullptr) PDEV_INTERNAL_ERROR("Category not found!");
    return PDEV_PE_CATEGORY(*chosen->cache_path, chosen->innermost);
  }
  if (!info.is_attribute_dependent) {
    const PDEV_CATEGORY_PATH& path = info.category_paths.begin()->second;
    return PDEV_PE_CATEGORY(path, path[path.size() - 2]);
  }
  // The attribute keys of the first stored combination, the one the leaf
  // parser holds every later definition to, with the instance's values.
  PDEV_ATTRIBUTE_MAP attribute_map;
  for (const auto& attribute : info.category_paths.begin()->first)
    attribute_map.emplace_hint(attribute_map.end(), attribute.first, attribute.second);
  for (auto& attribute : attribute_map) attribute.second = pe.get_attribute_value(attribute.first);
  auto found = info.category_paths.find(attribute_map);
  if (found == info.category_paths.end()) PDEV_INTERNAL_ERROR("Category not found!");
  const PDEV_CATEGORY_PATH& path = found->second;
  return PDEV_PE_CATEGORY(path, path[path.size() - 2]);
}

std::unordered_set<PE_HIER_CATEGORY_ENUM> PDEV_MANAGER::get_molecule_category(
    UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, UTN_MICRO_TNODES_ENUM znum,
    const std::string& model_configuration_name) {
  const pdev::core::CategoryTable* table = nullptr;
  const pdev::core::MoleculeRecord* entry = nullptr;
  const PDEV_PE_CATEGORY_INFO& info =
      find_category_info(topcell, molecule, znum, model_configuration_name, table, entry);
  std::unordered_set<PE_HIER_CATEGORY_ENUM> categories;
  if (entry != nullptr) {
    if (!entry->attribute_dependent()) {
      categories.insert(entry->innermost);
      return categories;
    }
    // Definitions mostly share a few innermost categories: those met last
    // are skipped without a find in the set.
    const pdev::core::DefinitionRecord* definitions = table->definitions(*entry);
    PE_HIER_CATEGORY_ENUM recent[4] = {PE_HIER_CATEGORY_INVALID, PE_HIER_CATEGORY_INVALID,
                                       PE_HIER_CATEGORY_INVALID, PE_HIER_CATEGORY_INVALID};
    std::size_t next = 0;
    for (std::uint32_t d = 0; d < entry->definition_count; ++d) {
      const PE_HIER_CATEGORY_ENUM category = definitions[d].innermost;
      if (std::find(std::begin(recent), std::end(recent), category) != std::end(recent)) continue;
      recent[next++ % 4] = category;
      categories.insert(category);
    }
    return categories;
  }
  for (const auto& definition : info.category_paths) {
    const PDEV_CATEGORY_PATH& path = definition.second;
    categories.insert(path[path.size() - 2]);
  }
  return categories;
}
