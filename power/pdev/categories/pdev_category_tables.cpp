/*
 * Allocates in reserve_one so that the noexcept add only links pointers, and keeps ownership apart
 * from lookup, so a table dropped from lookup stays valid for its readers.
 */
#include "power/pdev/categories/pdev_category_tables.h"

#include <algorithm>
#include <utility>

namespace pdev::core {

void CategoryTables::reserve_one(UTN_MICRO_TNODES_ENUM znum) {
  m_tables.reserve(m_tables.size() + 1);
  std::vector<const CategoryTable*>& of_znum = m_by_znum[znum];
  of_znum.reserve(of_znum.size() + 1);
}

void CategoryTables::add(std::unique_ptr<const CategoryTable> table) noexcept {
  std::vector<const CategoryTable*>& of_znum = m_by_znum[table->znum()];  // made by reserve_one
  // find_other returns the first match, so an older table left here would hide the new one.
  of_znum.erase(std::remove_if(of_znum.begin(), of_znum.end(),
                               [&](const CategoryTable* t) { return t->model_id() == table->model_id(); }),
                of_znum.end());
  of_znum.push_back(table.get());
  // Must come before the move below, which leaves table null.
  set_last(table.get());
  m_tables.push_back(std::move(table));
}

void CategoryTables::forget_all() noexcept {
  // Drops the room made per zNumber too, so a later add needs a new reserve_one.
  m_by_znum.clear();
  set_last(nullptr);
}

const CategoryTable* CategoryTables::find_other(UTN_MICRO_TNODES_ENUM znum,
                                                const std::string& model_id) noexcept {
  const auto found = m_by_znum.find(znum);
  if (found == m_by_znum.end()) return nullptr;
  for (const CategoryTable* table : found->second) {
    if (pdev_same_text(table->model_id(), model_id)) {
      set_last(table);
      return table;
    }
  }
  return nullptr;
}

}  // namespace pdev::core
