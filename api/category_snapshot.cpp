/*
 * Converts the library's parsed category data into tables that answer by name or by key, and
 * builds the index that leads from a configuration and die to such a table. A DieModelTable
 * converts and sorts its molecules first and only then fills its two hash indexes, because these
 * point at the entries, which must not move afterwards. A lookup finds the entry there and, if the
 * molecule depends on attributes, lets choose compare the given values with the entry's choices. A
 * Snapshot grows only by building a larger copy, which shares the tables.
 */
#include "api/category_snapshot.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "api/data_access.h"

namespace pdev::detail {

namespace {

Category category_of(PE_HIER_CATEGORY_ENUM category) {
  return {pe_get_pe_hier_category_name(category), pe_get_user_string(category)};
}

// The path needs at least two elements. For A, B, M the category is B, at index 3 - 2 = 1.
CategoryPath path_of(const PDEV_CATEGORY_PATH& path) {
  CategoryPath converted;
  converted.path.reserve(path.size());
  for (PE_HIER_CATEGORY_ENUM category : path) converted.path.push_back(category_of(category));
  // A stored path always ends with the molecule, after at least one category.
  converted.category = converted.path[converted.path.size() - 2];
  return converted;
}

// The order of the values matters, and choose repeats the same folding from 0 on its stack path;
// the two must stay alike or no stored hash would match.
std::size_t hash_values(const std::vector<const std::string*>& values) noexcept {
  std::size_t hash = 0;
  for (const std::string* value : values) hash = hash_pair(hash, hash_name(*value));
  return hash;
}

// Gives the smallest power of two that is at least twice the entries: 3 entries need 6 and get 8,
// 5 get 16, none get 1. The spare slots guarantee that a probe for an absent name ends at an empty
// one, and the power of two lets a mask replace the modulo.
std::size_t table_size(std::size_t entries) {
  std::size_t size = 1;
  while (size < 2 * entries) size *= 2;
  return size;
}

MoleculeEntry convert(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                      const PDEV_PE_CATEGORY_INFO& info) {
  MoleculeEntry entry;
  entry.topcell = name_of(topcell);
  entry.molecule = name_of(molecule);
  entry.topcell_key = topcell;
  entry.molecule_key = molecule;
  entry.attribute_dependent = info.is_attribute_dependent;
  for (const auto& [attribute_map, path] : info.category_paths) {
    CategoryDefinition definition;
    for (const auto& [attribute, value] : attribute_map)
      definition.attributes[name_of(attribute)] = name_of(value);
    definition.path = path_of(path);
    entry.definitions.push_back(std::move(definition));
  }
  std::sort(
      entry.definitions.begin(), entry.definitions.end(),
      [](const CategoryDefinition& a, const CategoryDefinition& b) { return a.attributes < b.attributes; });
  for (const CategoryDefinition& definition : entry.definitions) {
    entry.innermost_categories.push_back(definition.path.category);
  }
  // Sorting by name brings equal names together, which std::unique needs to drop the repeats.
  std::sort(entry.innermost_categories.begin(), entry.innermost_categories.end(),
            [](const Category& a, const Category& b) { return a.name < b.name; });
  entry.innermost_categories.erase(
      std::unique(entry.innermost_categories.begin(), entry.innermost_categories.end(),
                  [](const Category& a, const Category& b) { return a.name == b.name; }),
      entry.innermost_categories.end());
  if (!entry.attribute_dependent || info.category_paths.empty()) return entry;

  // The library reads the attributes of the first combination the entry
  // yields, in key order, and finds the instance's values among the
  // combinations with exactly those attributes.
  const PDEV_ATTRIBUTE_MAP& reference = info.category_paths.begin()->first;
  // Both lists keep the reference's order, and the values of a choice follow it too, so one index
  // means the same attribute in all of them. The reference comes from the parsed data, since the
  // definitions have been sorted anew.
  std::vector<UTN_MICRO_TNODES_ENUM> keys;
  for (const auto& attribute : reference) {
    keys.push_back(attribute.first);
    entry.lookup_attributes.push_back(name_of(attribute.first));
  }
  entry.lookup_attribute_keys = keys;
  for (std::size_t i = 0; i < entry.definitions.size(); ++i) {
    const Attributes& attributes = entry.definitions[i].attributes;
    // Equal size plus every lookup attribute present means exactly the same attributes. With
    // reference a, b, a definition over a, b, c fails here, and one over a, c fails when b is
    // looked up.
    if (attributes.size() != keys.size()) continue;
    MoleculeEntry::Choice choice{{}, {}, 0, i};
    std::vector<const std::string*> values;
    bool same_attributes = true;
    for (const std::string& attribute : entry.lookup_attributes) {
      const auto found = attributes.find(attribute);
      if (found == attributes.end()) {
        same_attributes = false;
        break;
      }
      choice.values.push_back(found->second);
    }
    if (!same_attributes) continue;
    // Pointers are taken only now that choice.values is complete, because adding strings could
    // move the earlier ones.
    for (const std::string& value : choice.values) {
      values.push_back(&value);
      choice.value_keys.push_back(key_of(value));
    }
    choice.hash = hash_values(values);
    entry.choices.push_back(std::move(choice));
  }
  return entry;
}

}  // namespace

// Attributes beyond those looked up are ignored, while a missing one gives null at once. The hash
// only rules choices out quickly; the values are still compared, since different values can share
// a hash.
const CategoryPath* MoleculeEntry::choose(const Attributes& attributes) const noexcept {
  std::size_t hash = 0;
  // Few attributes: the values found are kept on the stack.
  const std::string* found_values[8];
  const std::size_t count = lookup_attributes.size();
  if (count > 8) {
    std::vector<const std::string*> values;
    for (const std::string& attribute : lookup_attributes) {
      const auto found = attributes.find(attribute);
      if (found == attributes.end()) return nullptr;
      values.push_back(&found->second);
    }
    hash = hash_values(values);
    for (const Choice& choice : choices) {
      if (choice.hash != hash) continue;
      if (std::equal(choice.values.begin(), choice.values.end(), values.begin(),
                     [](const std::string& a, const std::string* b) { return a == *b; })) {
        return &definitions[choice.definition].path;
      }
    }
    return nullptr;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto found = attributes.find(lookup_attributes[i]);
    if (found == attributes.end()) return nullptr;
    found_values[i] = &found->second;
    hash = hash_pair(hash, hash_name(found->second));
  }
  for (const Choice& choice : choices) {
    if (choice.hash != hash) continue;
    bool equal = true;
    for (std::size_t i = 0; i < count && equal; ++i) equal = choice.values[i] == *found_values[i];
    if (equal) return &definitions[choice.definition].path;
  }
  return nullptr;
}

// Compares integer keys directly, without a hash. The given pairs may come in any order, and a
// missing attribute makes each choice fail.
const CategoryPath* MoleculeEntry::choose(const KeyAttributes& attributes) const noexcept {
  for (const Choice& choice : choices) {
    bool equal = true;
    for (std::size_t i = 0; i < lookup_attribute_keys.size() && equal; ++i) {
      const auto given = std::find_if(
          attributes.begin(), attributes.end(),
          [&](const std::pair<Key, Key>& pair) { return pair.first.value == lookup_attribute_keys[i]; });
      equal = given != attributes.end() && given->second.value == choice.value_keys[i];
    }
    if (equal) return &definitions[choice.definition].path;
  }
  return nullptr;
}

DieModelTable::DieModelTable(std::string die, std::string model_id,
                             const FamilyManager::PDEV_DIE_MODEL_CACHE& parsed)
    : m_die(std::move(die)), m_model_id(std::move(model_id)) {
  for (const auto& [topcell, molecules] : parsed) {
    for (const auto& [molecule, info] : molecules) m_entries.push_back(convert(topcell, molecule, info));
  }
  // Sorted by name, which topcells() relies on to see repeats as neighbours and molecules() to
  // return a sorted list.
  std::sort(m_entries.begin(), m_entries.end(), [](const MoleculeEntry& a, const MoleculeEntry& b) {
    return std::tie(a.topcell, a.molecule) < std::tie(b.topcell, b.molecule);
  });
  // Done before the indexes are filled, because each key slot takes a copy of plain.
  for (MoleculeEntry& entry : m_entries) {
    if (!entry.attribute_dependent) entry.plain = &entry.definitions.front().path;
  }
  m_slots.resize(table_size(m_entries.size()));
  m_mask = m_slots.size() - 1;
  m_key_slots.resize(m_slots.size());
  for (const MoleculeEntry& entry : m_entries) {
    const std::size_t hash = hash_pair(hash_name(entry.topcell), hash_name(entry.molecule));
    // Linear probing that wraps at the end: with mask 7 and slots 6 and 7 taken, an entry whose
    // home is 6 goes to slot 0. The find methods walk the same way.
    std::size_t i = hash & m_mask;
    while (m_slots[i].entry != nullptr) i = (i + 1) & m_mask;
    m_slots[i] = {hash, &entry};
    const std::uint64_t key = key_pair(entry.topcell_key, entry.molecule_key);
    std::size_t k = key_home(key, m_mask);
    while (m_key_slots[k].entry != nullptr) k = (k + 1) & m_mask;
    m_key_slots[k] = {key, entry.plain, &entry};
  }
}

std::vector<std::string> DieModelTable::topcells() const {
  std::vector<std::string> names;
  for (const MoleculeEntry& entry : m_entries) {
    if (names.empty() || names.back() != entry.topcell) names.push_back(entry.topcell);
  }
  return names;
}

std::vector<std::string> DieModelTable::molecules(const std::string& topcell) const {
  std::vector<std::string> names;
  for (const MoleculeEntry& entry : m_entries) {
    if (entry.topcell == topcell) names.push_back(entry.molecule);
  }
  return names;
}

// Slots are inserted anew, not copied in place, since a larger table changes their home: going
// from 4 entries to 5 takes it from 8 slots to 16. The caller must have checked that the pair is
// absent, as insert looks for no duplicates, and the table must not be null, as null marks an
// empty slot.
Snapshot::Snapshot(const Snapshot& previous, const std::string& configuration, const std::string& die,
                   const DieModelTable* table)
    : m_slots(table_size(previous.m_used + 1)), m_mask(m_slots.size() - 1) {
  for (const SLOT& slot : previous.m_slots) {
    if (slot.table != nullptr) insert(slot);
  }
  insert({hash_pair(hash_name(die), hash_name(configuration)), configuration, die, table});
  // Built last, because its entries point into m_slots, which must not change any more. With 8
  // entries the short list is filled; with 9 it stays empty and find uses the hash.
  if (m_used <= k_few) {
    for (const SLOT& slot : m_slots) {
      if (slot.table != nullptr) m_few.push_back({&slot.die, &slot.configuration, slot.table});
    }
  }
}

void Snapshot::insert(SLOT slot) {
  std::size_t i = slot.hash & m_mask;
  while (m_slots[i].table != nullptr) i = (i + 1) & m_mask;
  m_slots[i] = std::move(slot);
  ++m_used;
}

}  // namespace pdev::detail
