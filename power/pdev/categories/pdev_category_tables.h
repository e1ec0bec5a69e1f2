// The category tables of a manager's parsed die models, found by (zNumber,
// model ID). A table is added when its die model's parse commits and kept
// until the manager is destroyed, so a table found under the library mutex
// may be read after the mutex is released, and by other libraries of the
// project through PDEV_MANAGER::find_category_table.
//
// Added and found under the library mutex only (prefetch() excepted).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/pdev/categories/pdev_category_table.h"
#include "power/pdev/pdev_same_text.h"

namespace pdev::core {

class CategoryTables {
 public:
  // The table of die model (znum, model_id), or null when it has none.
  const CategoryTable* find(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) noexcept {
    if (m_last != nullptr && m_last->znum() == znum && pdev_same_text(m_last->model_id(), model_id))
      return m_last;
    return find_other(znum, model_id);
  }

  // The record of (topcell, molecule) in the table found last, the one the
  // next question most likely needs, with that table; null when it has none.
  // Needs no lock (tables do not change and live as long as this object),
  // so a question finds it while it waits for the lock, and only checks
  // under the lock that the table is the one it needs.
  const CategoryTable::Molecule* guess(UTN_MICRO_TNODES_ENUM topcell, UTN_MICRO_TNODES_ENUM molecule,
                                       const CategoryTable*& table) const noexcept {
    table = m_hint.load(std::memory_order_acquire);
    return table != nullptr ? table->find(topcell, molecule) : nullptr;
  }

  // Makes room for one more table: add() then cannot fail. Throws std::bad_alloc.
  void reserve_one(UTN_MICRO_TNODES_ENUM znum);
  // Adds `table`, in place of the table of the same die model if there is one
  // (which is kept, unused, for readers that still hold it). Requires
  // reserve_one for its zNumber.
  void add(std::unique_ptr<const CategoryTable> table) noexcept;
  // Stops using every table (the category containers were emptied).
  void forget_all() noexcept;

 private:
  const CategoryTable* find_other(UTN_MICRO_TNODES_ENUM znum, const std::string& model_id) noexcept;
  void set_last(const CategoryTable* table) noexcept {
    m_last = table;
    m_hint.store(table, std::memory_order_release);
  }

  std::vector<std::unique_ptr<const CategoryTable>> m_tables;  // every table added, in use or not
  std::unordered_map<UTN_MICRO_TNODES_ENUM, std::vector<const CategoryTable*>> m_by_znum;  // in use
  const CategoryTable* m_last = nullptr;
  // m_last, for prefetch() from a thread that does not hold the lock.
  std::atomic<const CategoryTable*> m_hint{nullptr};
};

}  // namespace pdev::core
