// What category questions read without a lock.
//
// A DieModelTable is the question-level face of one parsed die model's
// category table (power/pdev/categories/pdev_category_table.h), which the
// family's manager made when the parse committed: it adds the die's name
// and the public CategoryPath of each distinct path of the table, made the
// first time a question answers with it and kept (the answers are handed
// out by reference). A Snapshot maps (configuration as asked, die) to the
// table of that die model. Both are immutable once published, but for the
// paths made on demand, which are published with one atomic exchange each;
// a parse publishes a new Snapshot (the old tables shared, the small index
// copied) with one atomic store, and the family keeps every Snapshot and
// table until it is destroyed, so a reader that loaded a pointer never sees
// it freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdev/results.h"
#include "power/interfaces/utn_database_view.h"
#include "power/pdev/categories/pdev_category_table.h"
#include "power/pdev/pdev_same_text.h"
#include "power/platform/common/hash.h"
#include "power/platform/common/hash_index.h"

namespace pdev::detail {

using core::CategoryTable;

class DieModelTable {
 public:
  // `view` is the store's database of the table's family: the user names of
  // the paths made later come from its category table.
  DieModelTable(std::string die, const CategoryTable& table, const UTN_DATABASE_VIEW* view);
  ~DieModelTable();
  DieModelTable(const DieModelTable&) = delete;
  DieModelTable& operator=(const DieModelTable&) = delete;

  const std::string& die() const noexcept { return m_die; }
  const std::string& model_id() const noexcept { return m_table.model_id(); }
  const CategoryTable& table() const noexcept { return m_table; }

  // The public form of path `id` of the table. Throws std::bad_alloc when
  // it is asked for the first time and memory runs out.
  const CategoryPath& path(std::uint32_t id) const {
    if (const CategoryPath* made = m_paths[id].load(std::memory_order_acquire)) return *made;
    return make_path(id);
  }
  // The public path of `molecule` under `definition` (null: a plain molecule).
  const CategoryPath& path(const CategoryTable::Molecule& molecule,
                           const CategoryTable::Definition* definition) const {
    return path(m_table.path_of(molecule, definition));
  }

  // The topcells that list molecules, sorted; the molecules of one, sorted.
  std::vector<std::string> topcells() const;
  std::vector<std::string> molecules(std::string_view topcell) const;

 private:
  const CategoryPath& make_path(std::uint32_t id) const;

  std::string m_die;
  const CategoryTable& m_table;
  const UTN_DATABASE_VIEW* m_view;
  std::unique_ptr<std::atomic<const CategoryPath*>[]> m_paths;  // one per path of the table
};

// The public form of a category.
Category category_of(PE_HIER_CATEGORY_ENUM category);

class Snapshot {
 public:
  Snapshot() = default;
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
    if (m_entries.size() <= k_few) {
      for (const ENTRY& entry : m_entries) {
        if (pdev_same_text(entry.die, die) && pdev_same_text(entry.configuration, configuration)) {
          return entry.table;
        }
      }
      return nullptr;
    }
    const std::uint32_t found = m_index.find(hash_of(configuration, die), [&](std::uint32_t i) {
      return m_entries[i].die == die && m_entries[i].configuration == configuration;
    });
    return found == platform_detail::HASH_INDEX::NONE ? nullptr : m_entries[found].table;
  }

 private:
  struct ENTRY {
    std::string configuration;
    std::string die;
    const DieModelTable* table = nullptr;
  };
  static constexpr std::size_t k_few = 8;
  static std::uint32_t hash_of(std::string_view configuration, std::string_view die) noexcept {
    return platform_detail::hash_number(
        platform_detail::hash_bytes(die.data(), die.size()) ^
        platform_detail::hash_bytes(configuration.data(), configuration.size()) * 0x01000193u);
  }
  std::vector<ENTRY> m_entries;
  platform_detail::HASH_INDEX m_index;  // over m_entries, when there are more than k_few
};

}  // namespace pdev::detail
