// The category table of one parsed die model: every answer that a category
// question can get, in flat arrays, built once when the die model's parse
// commits and never changed afterwards. The manager's fast paths, the
// question-level library, its Python module and `pdev check` all answer
// from it; the manager's category cache stays the description's own record
// and is what the table points into for the infos and paths it hands out.
//
// Layout:
//  - names: every distinct name of the die model (topcells, molecules,
//    attributes and their values), once, as pointers to the key registry's
//    bytes (valid for the process) with their hashes;
//  - paths: every distinct category path once (root first, molecule last),
//    shared by every molecule and definition that has it (the cache's first
//    copy of it, which lives as long as the table);
//  - molecules: one record per (topcell, molecule), and definitions: one
//    per attribute combination of an attribute-dependent molecule, ordered
//    by their (attribute name, value name) pairs; attribute words: the
//    reference keys, each definition's values of them, and its pairs;
//  - two indexes over the molecules (by keys, by names) and one over the
//    definitions of molecules with many of them, all of the platform's one
//    hash-index type.
//
// The reference attribute keys of a molecule are those of the first
// combination that its info yields, in ascending key order: the ones the
// lookup of the description asks an instance for. A definition whose
// attribute keys differ from them cannot be chosen, as there.
//
// Thread safety: immutable once built; every reader may run on any thread
// without a lock. Reading functions are inline, so that other libraries of
// the project answer from a table without calls into this one.
// Memory: about 110 bytes per plain molecule and 85 per combination of an
// attribute-dependent one, besides the manager's cache (ZPLAIN_100K and
// ZATTR_100K of bench/gen_inputs.py). Built in time linear in the die model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/categories/pdev_pe_category.h"
#include "power/pdev/pdev_same_text.h"
#include "power/platform/common/hash.h"
#include "power/platform/common/hash_index.h"

namespace pdev::core {

// One molecule of a topcell in a category table.
struct MoleculeRecord {
  UTN_MICRO_TNODES_ENUM topcell;
  UTN_MICRO_TNODES_ENUM molecule;
  const PDEV_PE_CATEGORY_INFO* info;     // the manager's cache entry
  const PDEV_CATEGORY_PATH* plain_path;  // plain: the cache's one path; attribute dependent: null
  std::uint32_t topcell_name;            // name ids
  std::uint32_t molecule_name;
  // Plain: the path id. Attribute dependent: the first definition.
  std::uint32_t first;
  // Plain: 0. Attribute dependent: the number of definitions.
  std::uint32_t definition_count;
  union {
    std::uint32_t keys;               // attribute dependent: the reference keys, in the attribute words
    PE_HIER_CATEGORY_ENUM innermost;  // plain: the innermost category of its path
  };
  std::uint32_t key_count;  // the number of reference keys (0 for a plain molecule)

  bool attribute_dependent() const noexcept { return plain_path == nullptr; }
};

// One attribute combination of an attribute-dependent molecule.
struct DefinitionRecord {
  const PDEV_CATEGORY_PATH* cache_path;  // the cache's path of this combination
  std::uint32_t path;                    // its path id
  std::uint32_t pairs;                   // (attribute key, value key) pairs, by attribute name
  std::uint32_t pair_count;
  std::uint32_t values;  // its values of the reference keys, or CategoryTable::none when its keys differ
  PE_HIER_CATEGORY_ENUM innermost;  // the innermost category of its path
};

class CategoryTable {
 public:
  using DieModelCache = std::unordered_map<UTN_MICRO_TNODES_ENUM,
                                           std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>;
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  struct Name {
    const char* data;
    std::uint32_t size;
    std::uint32_t hash;
    std::string_view view() const noexcept { return {data, size}; }
  };

  using Molecule = MoleculeRecord;
  using Definition = DefinitionRecord;

  // Builds the table of die model (znum, model_id) from its cache entry,
  // which must outlive the table and not change. Throws std::bad_alloc.
  // Linear in the entry's size but for each molecule's definitions, which
  // are sorted by name (n log n in a molecule's combinations).
  CategoryTable(UTN_MICRO_TNODES_ENUM znum, std::string model_id, const DieModelCache& die_model);
  CategoryTable(const CategoryTable&) = delete;
  ~CategoryTable();

  // Built as a parse goes: a table of about `molecules` molecules, to which
  // the parse adds each molecule's info as it makes it (a plain one complete,
  // an attribute-dependent one still filling), then finish() once the parse
  // has made them all. Until then the table answers nothing. Each throws
  // std::bad_alloc; a table whose parse stops is dropped.
  CategoryTable(UTN_MICRO_TNODES_ENUM znum, std::string model_id, std::size_t molecules);
  void add_plain(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                 const PDEV_PE_CATEGORY_INFO& info);
  void add_attribute_dependent(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                               const PDEV_PE_CATEGORY_INFO& info);
  void finish();
  CategoryTable& operator=(const CategoryTable&) = delete;

  UTN_MICRO_TNODES_ENUM znum() const noexcept { return m_znum; }
  const std::string& model_id() const noexcept { return m_model_id; }

  // ---- Molecules ----
  std::size_t molecule_count() const noexcept { return m_molecules.size(); }
  const Molecule& molecule(std::size_t index) const noexcept { return m_molecules[index]; }
  // The molecule (topcell, molecule) by keys, or null.
  const Molecule* find(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule) const noexcept {
    const std::uint32_t found = m_by_keys.find(key_hash(topcell, molecule), [&](std::uint32_t i) {
      return m_molecules[i].molecule == molecule && m_molecules[i].topcell == topcell;
    });
    return found == platform_detail::HASH_INDEX::NONE ? nullptr : &m_molecules[found];
  }
  // The same by names.
  const Molecule* find(std::string_view topcell, std::string_view molecule) const noexcept {
    const std::uint32_t hash = names_hash(platform_detail::hash_bytes(topcell.data(), topcell.size()),
                                          platform_detail::hash_bytes(molecule.data(), molecule.size()));
    const std::uint32_t found = m_by_names.find(hash, [&](std::uint32_t i) {
      return same(m_names[m_molecules[i].molecule_name], molecule) &&
             same(m_names[m_molecules[i].topcell_name], topcell);
    });
    return found == platform_detail::HASH_INDEX::NONE ? nullptr : &m_molecules[found];
  }

  // ---- Definitions and the choice among them ----
  const Definition* definitions(const Molecule& molecule) const noexcept {
    return m_definitions.data() + molecule.first;
  }
  // The reference attribute keys of an attribute-dependent molecule.
  const UTN_MICRO_TNODES_ENUM* reference_keys(const Molecule& molecule) const noexcept {
    return m_words.data() + molecule.keys;
  }
  // A definition's values of the reference keys (key_count of them); null
  // for one that cannot be chosen.
  const UTN_MICRO_TNODES_ENUM* choice_values(const Definition& definition) const noexcept {
    return definition.values == none ? nullptr : m_words.data() + definition.values;
  }
  // A definition's (attribute, value) pairs, 2 x pair_count keys.
  const UTN_MICRO_TNODES_ENUM* pairs(const Definition& definition) const noexcept {
    return m_words.data() + definition.pairs;
  }
  // The definition of an attribute-dependent molecule whose values of its
  // reference keys are `values` (key_count of them, in reference order), or
  // null when none is. The one choice of every door.
  const Definition* choose(const Molecule& molecule, const UTN_MICRO_TNODES_ENUM* values) const noexcept {
    const std::uint32_t count = molecule.key_count;
    const Definition* first = definitions(molecule);
    if (molecule.definition_count > k_scan_limit) {
      const std::uint32_t found =
          m_choices.find(values_hash(&molecule - m_molecules.data(), values, count), [&](std::uint32_t i) {
            return same_values(m_words.data() + m_definitions[i].values, values, count);
          });
      return found == platform_detail::HASH_INDEX::NONE ? nullptr : &m_definitions[found];
    }
    for (const Definition* d = first; d != first + molecule.definition_count; ++d) {
      if (d->values != none && same_values(m_words.data() + d->values, values, count)) return d;
    }
    return nullptr;
  }

  // ---- Paths ----
  std::size_t path_count() const noexcept { return m_paths.size(); }
  const PE_HIER_CATEGORY_ENUM* path(std::uint32_t id) const noexcept { return m_paths[id]->data(); }
  std::size_t path_size(std::uint32_t id) const noexcept { return m_paths[id]->size(); }
  // The innermost category of a path: the element before the molecule.
  PE_HIER_CATEGORY_ENUM innermost(std::uint32_t id) const noexcept {
    const PDEV_CATEGORY_PATH& cells = *m_paths[id];
    return cells[cells.size() - 2];
  }
  // The path id of a molecule for a definition (null for a plain molecule).
  std::uint32_t path_of(const Molecule& molecule, const Definition* definition) const noexcept {
    return definition != nullptr ? definition->path : molecule.first;
  }

  // ---- Names ----
  const Name& name(std::uint32_t id) const noexcept { return m_names[id]; }

  // Bytes held (for the benchmarks' memory rows).
  std::size_t memory_bytes() const noexcept;

 private:
  // Up to this many definitions a choice compares them in turn; more go
  // through m_choices.
  static constexpr std::uint32_t k_scan_limit = 8;

  static std::uint32_t key_hash(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule) noexcept {
    return platform_detail::hash_number(static_cast<std::uint32_t>(topcell) * 0x01000193u ^
                                        static_cast<std::uint32_t>(molecule));
  }
  static std::uint32_t names_hash(std::uint32_t topcell, std::uint32_t molecule) noexcept {
    return platform_detail::hash_number(topcell * 0x01000193u ^ molecule);
  }
  static std::uint32_t values_hash(std::size_t molecule, const UTN_MICRO_TNODES_ENUM* values,
                                   std::uint32_t count) noexcept {
    std::uint32_t hash = platform_detail::hash_number(static_cast<std::uint32_t>(molecule));
    for (std::uint32_t i = 0; i < count; ++i)
      hash = platform_detail::hash_number(hash ^ static_cast<std::uint32_t>(values[i]));
    return hash;
  }
  static bool same(const Name& name, std::string_view text) noexcept {
    return pdev_same_text(name.view(), text);
  }
  static bool same_values(const UTN_MICRO_TNODES_ENUM* a, const UTN_MICRO_TNODES_ENUM* b,
                          std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  class Builder;

  UTN_MICRO_TNODES_ENUM m_znum;
  std::string m_model_id;
  std::vector<Name> m_names;
  std::vector<Molecule> m_molecules;
  std::vector<Definition> m_definitions;
  std::vector<UTN_MICRO_TNODES_ENUM> m_words;
  // Each distinct path once: the first of the cache's copies of it.
  std::vector<const PDEV_CATEGORY_PATH*> m_paths;
  platform_detail::HASH_INDEX m_by_keys;
  platform_detail::HASH_INDEX m_by_names;
  platform_detail::HASH_INDEX m_choices;  // definitions of molecules with more than k_scan_limit
  std::unique_ptr<Builder> m_builder;     // while it is built
};

}  // namespace pdev::core
