/*
 * Gives parsed category tables their public form and builds the lookup that finds them. The first
 * question for a path makes its CategoryPath, later ones read the stored pointer, and the table's
 * destructor frees those made. Lists of topcells and molecules are worked out anew at each call. A
 * Snapshot is its predecessor's entries plus one, and is complete before a reader can get its
 * address.
 */
#include "api/category_snapshot.h"

#include <algorithm>
#include <utility>

#include "power/interfaces/pe.h"

namespace pdev::detail {

Category category_of(PE_HIER_CATEGORY_ENUM category) {
  return {pe_get_pe_hier_category_name(category), pe_get_user_string(category)};
}

DieModelTable::DieModelTable(std::string die, const CategoryTable& table, const UTN_DATABASE_VIEW* view)
    : m_die(std::move(die)),
      m_table(table),
      m_view(view),
      m_paths(new std::atomic<const CategoryPath*>[table.path_count()]()) {}

DieModelTable::~DieModelTable() {
  for (std::size_t i = 0; i < m_table.path_count(); ++i) delete m_paths[i].load(std::memory_order_relaxed);
}

const CategoryPath& DieModelTable::make_path(std::uint32_t id) const {
  // Asked on any thread, lock-free: the names come from the table's database.
  const UTN_DATABASE_SCOPE scope(m_view);
  auto made = std::make_unique<CategoryPath>();
  const PE_HIER_CATEGORY_ENUM* cells = m_table.path(id);
  const std::size_t size = m_table.path_size(id);
  made->path.reserve(size);
  for (std::size_t i = 0; i < size; ++i) made->path.push_back(category_of(cells[i]));
  // A stored path always ends with the molecule, after at least one category.
  made->category = made->path[size - 2];
  // Threads that meet the same new path race here: the first one's is kept.
  const CategoryPath* expected = nullptr;
  // Succeeds only while the slot is still null. On a loss, expected receives the winner's pointer
  // and made frees this copy, so both threads return the same object.
  if (m_paths[id].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
    return *made.release();
  }
  return *expected;
}

std::vector<std::string> DieModelTable::topcells() const {
  std::vector<std::uint32_t> ids;
  // Repeated topcells are dropped by id, so each id gives one string.
  for (std::size_t i = 0; i < m_table.molecule_count(); ++i) ids.push_back(m_table.molecule(i).topcell_name);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (std::uint32_t id : ids) names.emplace_back(m_table.name(id).view());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> DieModelTable::molecules(std::string_view topcell) const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < m_table.molecule_count(); ++i) {
    const CategoryTable::Molecule& molecule = m_table.molecule(i);
    if (m_table.name(molecule.topcell_name).view() == topcell)
      names.emplace_back(m_table.name(molecule.molecule_name).view());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Snapshot::Snapshot(const Snapshot& previous, const std::string& configuration, const std::string& die,
                   const DieModelTable* table)
    : m_entries(previous.m_entries) {
  m_entries.push_back({configuration, die, table});
  // With up to 8 entries find compares them in turn and needs no index. The ninth entry brings the
  // first index, built over all nine.
  if (m_entries.size() <= k_few) return;
  m_index.reserve(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i)
    m_index.insert(hash_of(m_entries[i].configuration, m_entries[i].die), static_cast<std::uint32_t>(i));
}

}  // namespace pdev::detail
