/*
 * Builds the fixed lookup table of a die model and keeps track of which tables are in use. The
 * constructor walks the die model twice, first to count what the arrays must hold, then to fill
 * them and hash each molecule into a slot. Both walks must skip the same infos and rows, or an
 * array could outgrow its reserve and leave pointers into it dangling. The lookup owns every table
 * it builds; a per-znum list and a last-found pointer decide which can still be found, so retiring
 * a table leaves pointers to it valid.
 */
#include "power/pdev/categories/pdev_category_lookup_table.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

// Whether `info` is one the table answers for: one path for a plain
// molecule, at least one for an attribute-dependent one, and every path
// ending in a category and the molecule (a plain one in a valid category). Others (none come from a parse)
// are answered by the cache, as they always were.
bool answerable(const PDEV_PE_CATEGORY_INFO& info) {
  if (info.category_paths.empty()) return false;
  if (!info.is_attribute_dependent && info.category_paths.size() != 1) return false;
  for (const auto& definition : info.category_paths) {
    // The innermost category is read at size - 2, so a shorter path would be indexed out of range.
    if (definition.second.size() < 2) return false;
  }
  // An entry tells plain from attribute dependent by its category.
  if (!info.is_attribute_dependent) {
    // This value makes is_plain() false, so a reader would take the path pointer in the union for
    // a choices pointer.
    if (pdev_innermost_category(info.category_paths.begin()->second) == PE_HIER_CATEGORY_INVALID)
      return false;
  }
  return true;
}

// Whether `map` has exactly the attribute keys of `reference`.
bool same_keys(const PDEV_ATTRIBUTE_MAP& map, const PDEV_ATTRIBUTE_MAP& reference) {
  // The size test comes first because std::equal takes its length from `map` alone and would run
  // past the end of a shorter `reference`.
  return map.size() == reference.size() &&
         std::equal(map.begin(), map.end(), reference.begin(),
                    [](const auto& a, const auto& b) { return a.first == b.first; });
}

}  // namespace

PDEV_DIE_MODEL_TABLE::PDEV_DIE_MODEL_TABLE(UTN_MICRO_TNODES_ENUM znum, std::string model_id,
                                           const DIE_MODEL_CACHE& die_model)
    : m_znum(znum), m_model_id(std::move(model_id)) {
  // First the sizes, so that every array is allocated once and the
  // pointers into them, taken while they fill, stay good.
  std::size_t entries = 0;
  std::size_t attribute_molecules = 0;
  std::size_t words = 0;
  std::size_t rows = 0;
  std::size_t definitions = 0;
  for (const auto& topcell : die_model) {
    for (const auto& [molecule, info] : topcell.second) {
      if (!answerable(info)) continue;
      ++entries;
      if (!info.is_attribute_dependent) continue;
      ++attribute_molecules;
      const PDEV_ATTRIBUTE_MAP& reference = info.category_paths.begin()->first;
      // Keys are stored once and values once per matching row: 2 keys and 3 matching rows take 2 +
      // 3 * 2 = 8 words.
      words += reference.size();
      for (const auto& definition : info.category_paths) {
        // Counted before the key test, because a definition that gives no row can still add its
        // innermost category to the distinct list.
        ++definitions;
        if (!same_keys(definition.first, reference)) continue;
        ++rows;
        words += reference.size();
      }
    }
  }
  if (entries == 0) return;
  // For 5 entries, 8 * 3 is not below 24, so 8 slots do; 6 entries need 28 and get 16. Some slot
  // thus stays empty, which is what ends a probe in find() for an absent key.
  std::size_t capacity = 2;
  while (capacity * 3 < entries * 4 + 4) capacity *= 2;  // at most three quarters full
  m_slots.assign(capacity, SLOT{0, nullptr});
  m_entries.assign(capacity, PDEV_CATEGORY_LOOKUP_ENTRY{{nullptr}, PE_HIER_CATEGORY_INVALID});
  m_mask = capacity - 1;
  m_shift = 64;
  // With 8 slots this runs three times and leaves 61, so home() keeps the top three bits of the
  // product, an index from 0 to 7.
  for (std::size_t c = capacity; c > 1; c /= 2) --m_shift;
  m_choices.reserve(attribute_molecules);
  m_keys_and_values.reserve(words);
  m_categories.reserve(rows + definitions);
  m_paths.reserve(rows);

  std::unordered_set<PE_HIER_CATEGORY_ENUM> seen;
  for (const auto& [topcell, molecules] : die_model) {
    for (const auto& [molecule, info] : molecules) {
      if (!answerable(info)) continue;
      const std::uint64_t key = key_of(topcell, molecule);
      PDEV_CATEGORY_LOOKUP_ENTRY entry{{nullptr}, PE_HIER_CATEGORY_INVALID};
      if (!info.is_attribute_dependent) {
        entry.path = &info.category_paths.begin()->second;
        entry.category = pdev_innermost_category(*entry.path);
      } else {
        const PDEV_ATTRIBUTE_MAP& reference = info.category_paths.begin()->first;
        PDEV_ATTRIBUTE_CHOICES choices{};
        choices.key_count = static_cast<std::uint32_t>(reference.size());
        choices.keys = m_keys_and_values.data() + m_keys_and_values.size();
        for (const auto& attribute : reference) m_keys_and_values.push_back(attribute.first);
        choices.values = m_keys_and_values.data() + m_keys_and_values.size();
        choices.categories = m_categories.data() + m_categories.size();
        choices.paths = m_paths.data() + m_paths.size();
        for (const auto& [map, path] : info.category_paths) {
          if (!same_keys(map, reference)) continue;
          for (const auto& attribute : map) m_keys_and_values.push_back(attribute.second);
          m_categories.push_back(pdev_innermost_category(path));
          m_paths.push_back(&path);
          ++choices.row_count;
        }
        choices.innermost = m_categories.data() + m_categories.size();
        seen.clear();
        for (const auto& definition : info.category_paths) {
          const PE_HIER_CATEGORY_ENUM category = pdev_innermost_category(definition.second);
          if (seen.insert(category).second) m_categories.push_back(category);
        }
        choices.innermost_count = static_cast<std::uint32_t>(seen.size());
        m_choices.push_back(choices);
        entry.choices = &m_choices.back();
      }
      // Linear probing that wraps at the end, as find() does. No equal key is looked for, since
      // the nested maps hold each pair once.
      std::size_t i = home(key);
      while (m_slots[i].info != nullptr) i = (i + 1) & m_mask;
      m_slots[i] = SLOT{key, &info};
      m_entries[i] = entry;
    }
  }
}

const PDEV_DIE_MODEL_TABLE& PDEV_CATEGORY_LOOKUP::build(
    UTN_MICRO_TNODES_ENUM znum, const std::string& model_id,
    const PDEV_DIE_MODEL_TABLE::DIE_MODEL_CACHE& die_model) {
  // Must come before the new table is listed: find_other() returns the first match, which would
  // otherwise still be the older table.
  forget(znum, model_id);
  std::vector<const PDEV_DIE_MODEL_TABLE*>& of_znum = m_by_znum[znum];
  // Both lists get their room before the table is made, so neither push_back can throw and leave a
  // table owned but not listed.
  m_tables.reserve(m_tables.size() + 1);
  of_znum.reserve(of_znum.size() + 1);
  m_tables.push_back(std::make_unique<PDEV_DIE_MODEL_TABLE>(znum, model_id, die_model));
  of_znum.push_back(m_tables.back().get());
  set_last(m_tables.back().get());
  return *m_last;
}

void PDEV_CATEGORY_LOOKUP::forget(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) {
  const auto found = m_by_znum.find(znum);
  if (found == m_by_znum.end()) return;
  std::vector<const PDEV_DIE_MODEL_TABLE*>& tables = found->second;
  tables.erase(
      std::remove_if(tables.begin(), tables.end(),
                     [&](const PDEV_DIE_MODEL_TABLE* table) { return table->model_id() == model_id; }),
      tables.end());
  // find() tries m_last before the list, so a retired table left there would still be returned.
  if (m_last != nullptr && m_last->znum() == znum && m_last->model_id() == model_id) set_last(nullptr);
}

void PDEV_CATEGORY_LOOKUP::forget_all() {
  m_by_znum.clear();
  set_last(nullptr);
}

const PDEV_DIE_MODEL_TABLE* PDEV_CATEGORY_LOOKUP::find_other(UTN_MICRO_TNODES_ENUM znum,
                                                             const std::string& model_id) noexcept {
  const auto found = m_by_znum.find(znum);
  if (found == m_by_znum.end()) return nullptr;
  for (const PDEV_DIE_MODEL_TABLE* table : found->second) {
    if (pdev_same_text(table->model_id(), model_id)) {
      set_last(table);
      return table;
    }
  }
  return nullptr;
}
