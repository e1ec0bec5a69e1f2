// Flat tables that answer cached category lookups, one per parsed die model.
//
// A table is built from a die model's entry in the manager's category cache
// (the second time the die model is asked about: a manager that only parses
// never pays for one) and never changed afterwards. It maps (topcell,
// molecule) to the molecule's PDEV_PE_CATEGORY_INFO in one open-addressing
// array of 16-byte slots, and, at the same index of a second array, to what
// the other lookups read of the info: a plain molecule's path and innermost
// category, an attribute-dependent molecule's attribute keys and the
// values, category and path of every definition a lookup can choose. A
// lookup of the info alone reads the first array only. A lookup that the table does not answer (a molecule
// added to the cache after the table was built, or none at all) goes to the
// cache itself, which stays the one truth.
//
// Tables and everything they point to stay where they are until the manager
// is destroyed (the category cache never moves or drops an info), so an
// entry found under the library mutex may be read after it is released.
// Built and found under the library mutex only (prefetch() excepted).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/pdev/categories/pdev_pe_category.h"
#include "power/pdev/pdev_same_text.h"

// The innermost category of `path` (its next-to-last element; the last is
// the molecule). Requires at least two elements.
inline PE_HIER_CATEGORY_ENUM pdev_innermost_category(const PDEV_CATEGORY_PATH& path) noexcept {
  return path[path.size() - 2];
}

// An attribute-dependent molecule's definitions, as a lookup chooses among
// them: the attribute keys of the reference combination (the first the info
// yields, by ascending key), and for each definition with exactly those keys
// its values in that order, its innermost category and its path.
struct PDEV_ATTRIBUTE_CHOICES {
  std::uint32_t key_count;
  std::uint32_t row_count;
  const UTN_MICRO_TNODES_ENUM* keys;
  // row_count rows of key_count values each.
  const UTN_MICRO_TNODES_ENUM* values;
  const PE_HIER_CATEGORY_ENUM* categories;
  const PDEV_CATEGORY_PATH* const* paths;
  // The innermost categories of every definition, each once, in the order
  // the info yields them.
  std::uint32_t innermost_count;
  const PE_HIER_CATEGORY_ENUM* innermost;
};

// What the lookups read of one molecule besides its info, in 16 bytes.
struct alignas(16) PDEV_CATEGORY_LOOKUP_ENTRY {
  union {
    const PDEV_CATEGORY_PATH* path;         // plain: its one path
    const PDEV_ATTRIBUTE_CHOICES* choices;  // attribute dependent: its definitions
  };
  // Plain: the innermost category. Attribute dependent: PE_HIER_CATEGORY_INVALID.
  PE_HIER_CATEGORY_ENUM category;

  bool is_plain() const noexcept { return category != PE_HIER_CATEGORY_INVALID; }
};

class PDEV_DIE_MODEL_TABLE {
 public:
  using DIE_MODEL_CACHE =
      std::unordered_map<UTN_MICRO_TNODES_ENUM,
                         std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>;

  // The table of die model (znum, model_id), whose cache entry is `die_model`.
  PDEV_DIE_MODEL_TABLE(UTN_MICRO_TNODES_ENUM znum, std::string model_id, const DIE_MODEL_CACHE& die_model);
  PDEV_DIE_MODEL_TABLE(const PDEV_DIE_MODEL_TABLE&) = delete;
  PDEV_DIE_MODEL_TABLE& operator=(const PDEV_DIE_MODEL_TABLE&) = delete;

  UTN_MICRO_TNODES_ENUM znum() const noexcept { return m_znum; }
  const std::string& model_id() const noexcept { return m_model_id; }

  // Starts loading the slot where (topcell, molecule) would be, and with
  // `entry` its entry too.
  void prefetch(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, bool entry) const noexcept {
    if (m_slots.empty()) return;
    const std::size_t i = home(key_of(topcell, molecule));
    __builtin_prefetch(&m_slots[i]);
    if (entry) __builtin_prefetch(&m_entries[i]);
  }

  // The info of (topcell, molecule), with `entry` set to its entry; or null.
  const PDEV_PE_CATEGORY_INFO* find(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                                    const PDEV_CATEGORY_LOOKUP_ENTRY*& entry) const noexcept {
    if (m_slots.empty()) return nullptr;
    const std::uint64_t key = key_of(topcell, molecule);
    for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
      const SLOT& slot = m_slots[i];
      if (slot.info == nullptr) return nullptr;
      if (slot.key == key) {
        entry = &m_entries[i];
        return slot.info;
      }
    }
  }

 private:
  static std::uint64_t key_of(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule) noexcept {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(topcell)) << 32) |
           static_cast<std::uint32_t>(molecule);
  }
  std::size_t home(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> m_shift);
  }

  UTN_MICRO_TNODES_ENUM m_znum;
  std::string m_model_id;
  // The molecules by key, in 16 bytes each: what a lookup of the info
  // reads. The entry of a slot sits at the same index of m_entries.
  struct alignas(16) SLOT {
    std::uint64_t key;                  // (topcell, molecule)
    const PDEV_PE_CATEGORY_INFO* info;  // null: an empty slot
  };
  std::vector<SLOT> m_slots;                          // a power of two long, or empty
  std::vector<PDEV_CATEGORY_LOOKUP_ENTRY> m_entries;  // as long as m_slots
  std::size_t m_mask = 0;
  unsigned m_shift = 63;
  // What the entries of attribute-dependent molecules point to.
  std::vector<PDEV_ATTRIBUTE_CHOICES> m_choices;
  std::vector<UTN_MICRO_TNODES_ENUM> m_keys_and_values;
  std::vector<PE_HIER_CATEGORY_ENUM> m_categories;
  std::vector<const PDEV_CATEGORY_PATH*> m_paths;
};

// The tables of a manager, found by (zNumber, model ID).
class PDEV_CATEGORY_LOOKUP {
 public:
  // The table of die model (znum, model_id), or null when none is built.
  const PDEV_DIE_MODEL_TABLE* find(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) noexcept {
    if (m_last != nullptr && m_last->znum() == znum && pdev_same_text(m_last->model_id(), model_id))
      return m_last;
    return find_other(znum, model_id);
  }

  // Starts loading the slot of (topcell, molecule) (and its entry, with
  // `entry`) in the table found last,
  // the one the next question most likely needs. Needs no lock: tables do
  // not change and live as long as the lookup.
  void prefetch(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule, bool entry) const noexcept {
    if (const PDEV_DIE_MODEL_TABLE* likely = m_hint.load(std::memory_order_acquire)) {
      likely->prefetch(topcell, molecule, entry);
    }
  }

  // Builds the table of die model (znum, model_id) from its cache entry.
  const PDEV_DIE_MODEL_TABLE& build(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id,
                                    const PDEV_DIE_MODEL_TABLE::DIE_MODEL_CACHE& die_model);

  // Stops using the table of (znum, model_id), if any (its cache entry is
  // about to be filled anew). It is kept until the manager is destroyed.
  void forget(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id);
  // Stops using every table.
  void forget_all();

 private:
  const PDEV_DIE_MODEL_TABLE* find_other(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) noexcept;

  void set_last(const PDEV_DIE_MODEL_TABLE* table) noexcept {
    m_last = table;
    m_hint.store(table, std::memory_order_release);
  }

  std::vector<std::unique_ptr<PDEV_DIE_MODEL_TABLE>> m_tables;  // every table built, in use or not
  std::unordered_map<UTN_MICRO_TNODES_ENUM, std::vector<const PDEV_DIE_MODEL_TABLE*>> m_by_znum;  // in use
  const PDEV_DIE_MODEL_TABLE* m_last = nullptr;
  // m_last, for prefetch() from a thread that does not hold the lock.
  std::atomic<const PDEV_DIE_MODEL_TABLE*> m_hint{nullptr};
};
