// Immutable tables of parsed die models, for category questions that take
// no lock.
//
// A DieModelTable holds every molecule of one die model, converted to names,
// in an open-addressing table keyed by (topcell, molecule). A Snapshot maps
// (configuration as asked, die) to the table of that die model. Both are
// built once and never changed; a parse publishes a new Snapshot (the old
// tables shared, the small index copied) with one atomic store, and the
// family keeps every Snapshot and table until it is destroyed, so a reader
// that loaded a pointer never sees it freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/family_manager.h"
#include "pdev/family.h"
#include "pdev/results.h"
#include "power/pdev/pdev_same_text.h"

namespace pdev::detail {

// A hash of a name, inline (a call into the standard library's byte hash
// cost more than the rest of a lookup's arithmetic): 8-byte words from the
// front, the last one ending at the name's end, so that a name just copied
// is read in loads no wider than the stores that copied it (see
// pdev_same_text); each word mixed in by multiplication.
inline std::size_t hash_name(std::string_view name) noexcept {
  // The family's default configuration is asked for by the empty name, the
  // usual case: it needs no hashing.
  const std::size_t size = name.size();
  if (size == 0) return 0;
  const char* bytes = name.data();
  constexpr std::uint64_t k_mix = 0x9E3779B97F4A7C15ULL;
  std::uint64_t hash = size * k_mix;
  const auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * k_mix;
    hash ^= hash >> 29;
  };
  if (size < 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) word = (word << 8) | static_cast<unsigned char>(bytes[i]);
    mix(word);
  } else {
    std::uint64_t word;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      mix(word);
    }
    if (i < size) {
      std::memcpy(&word, bytes + size - 8, 8);
      mix(word);
    }
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}
inline std::size_t hash_pair(std::size_t first, std::size_t second) noexcept {
  return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

// One molecule of a topcell of a die model.
struct MoleculeEntry {
  std::string topcell;
  std::string molecule;
  UTN_MICRO_TNODES_ENUM topcell_key = UTN_MICRO_TNODES_INVALID;
  UTN_MICRO_TNODES_ENUM molecule_key = UTN_MICRO_TNODES_INVALID;
  bool attribute_dependent = false;
  // The one path of a molecule that is not attribute dependent; else null.
  const CategoryPath* plain = nullptr;
  // Every definition, ordered by attribute values.
  std::vector<CategoryDefinition> definitions;
  // The innermost categories over every definition, sorted by name.
  std::vector<Category> innermost_categories;
  // The attributes a lookup reads: those of the definition the library
  // takes as its reference, in the library's key order.
  std::vector<std::string> lookup_attributes;
  std::vector<UTN_MICRO_TNODES_ENUM> lookup_attribute_keys;  // the same, as keys
  // The definitions a lookup can find: their values of lookup_attributes in
  // that order, with a hash of them and the definition's index.
  struct Choice {
    std::vector<std::string> values;
    std::vector<UTN_MICRO_TNODES_ENUM> value_keys;
    std::size_t hash;
    std::size_t definition;
  };
  std::vector<Choice> choices;

  // The path for these attribute values; null when no definition matches
  // (or, for a molecule that is not attribute dependent, never).
  const CategoryPath* choose(const Attributes& attributes) const noexcept;
  // The same for values given by key.
  const CategoryPath* choose(const KeyAttributes& attributes) const noexcept;
};

class DieModelTable {
 public:
  // Converts the parsed molecules of die model (die, model_id).
  DieModelTable(std::string die, std::string model_id, const FamilyManager::PDEV_DIE_MODEL_CACHE& parsed);

  const std::string& die() const noexcept { return m_die; }
  const std::string& model_id() const noexcept { return m_model_id; }

  const MoleculeEntry* find(std::string_view topcell, std::string_view molecule) const noexcept {
    const std::size_t hash = hash_pair(hash_name(topcell), hash_name(molecule));
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      const SLOT& slot = m_slots[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && pdev_same_text(slot.entry->molecule, molecule) &&
          pdev_same_text(slot.entry->topcell, topcell)) {
        return slot.entry;
      }
    }
  }

  const MoleculeEntry* find(Key topcell, Key molecule) const noexcept {
    const std::uint64_t key = key_pair(topcell.value, molecule.value);
    for (std::size_t i = key_home(key, m_mask);; i = (i + 1) & m_mask) {
      const KeySlot& slot = m_key_slots[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.key == key) return static_cast<const MoleculeEntry*>(slot.entry);
    }
  }
  // The index by keys, as a DieModel probes it inline.
  KeyIndex key_index() const noexcept { return {m_key_slots.data(), m_mask}; }

  // The topcells that list molecules, sorted; the molecules of one, sorted.
  std::vector<std::string> topcells() const;
  std::vector<std::string> molecules(const std::string& topcell) const;

 private:
  struct SLOT {
    std::size_t hash = 0;
    const MoleculeEntry* entry = nullptr;
  };
  std::string m_die;
  std::string m_model_id;
  std::vector<MoleculeEntry> m_entries;  // sorted by (topcell, molecule)
  std::vector<SLOT> m_slots;             // by names; power of two, at most half full
  std::vector<KeySlot> m_key_slots;      // by keys; the same size
  std::size_t m_mask = 0;
};

class Snapshot {
 public:
  Snapshot() : m_slots(1), m_mask(0) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  // A copy of `previous` with (configuration, die) -> `table` added.
  Snapshot(const Snapshot& previous, const std::string& configuration, const std::string& die,
           const DieModelTable* table);

  const DieModelTable* find(std::string_view configuration, std::string_view die) const noexcept {
    // A few entries, the usual case, are compared one by one: cheaper than
    // hashing the names. The names asked for have often just been built by
    // the caller (a configuration name from a literal): pdev_same_text
    // compares them without waiting for their bytes to reach the cache.
    if (!m_few.empty() || m_used == 0) {
      for (const FEW& entry : m_few) {
        if (pdev_same_text(*entry.die, die) && pdev_same_text(*entry.configuration, configuration)) {
          return entry.table;
        }
      }
      return nullptr;
    }
    const std::size_t hash = hash_pair(hash_name(die), hash_name(configuration));
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      const SLOT& slot = m_slots[i];
      if (slot.table == nullptr) return nullptr;
      if (slot.hash == hash && slot.die == die && slot.configuration == configuration) return slot.table;
    }
  }

 private:
  struct SLOT {
    std::size_t hash = 0;
    std::string configuration;
    std::string die;
    const DieModelTable* table = nullptr;
  };
  // An entry of the short list, pointing into m_slots.
  struct FEW {
    const std::string* die;
    const std::string* configuration;
    const DieModelTable* table;
  };
  static constexpr std::size_t k_few = 8;
  void insert(SLOT slot);
  std::vector<SLOT> m_slots;
  std::size_t m_mask;
  std::size_t m_used = 0;
  std::vector<FEW> m_few;  // every entry while there are at most k_few; else empty
};

}  // namespace pdev::detail
