// The cell layout of trees, for the loader and the node handles (declared
// with the interface, power/interfaces/utn_cell_layout.h, so that get_child
// inlines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "power/interfaces/utn_cell_layout.h"
#include "power/interfaces/utn_dag.h"

namespace utn_detail {

// `cell` as stored at index `self` of the node array: the builders keep
// absolute indexes while they work; stored cells refer relative to
// themselves. A branch's b (a key or a slot mask) and a text's (its
// length) are no references.
inline CELL relative_cell(CELL cell, std::size_t self) noexcept {
  const auto at = static_cast<int32_t>(self);
  const CELL_TYPE type = cell_type(&cell);
  if ((type == CELL_BRANCH && cell_count(&cell) != 0) || (type == CELL_TEXT && cell.b != 0)) cell.a -= at;
  return cell;
}

// Cells taken by the key table of a branch with `count` children: none for
// one child (its key is in the branch's b) and for a wide branch.
inline std::size_t key_table_cells(std::size_t count) noexcept {
  if (count < 2 || count > CELL_SCAN_LIMIT) return 0;
  return (count + CELL_KEYS_PER_CELL - 1) / CELL_KEYS_PER_CELL;
}

// Writes the key table of the `count` children at `first` (2 to
// CELL_SCAN_LIMIT of them) into `table` (key_table_cells(count) cells), its
// last cell padded with the first child's key (find_child relies on it).
// Whole cells are written, key by key: a load writes one table per small
// object, where a copy of a variable length would cost more than the keys.
inline void fill_key_table(CELL* table, const CELL* first, std::size_t count) noexcept {
  const auto key = [first, count](std::size_t k) { return first[k < count ? k : 0].key; };
  const std::size_t cells = key_table_cells(count);
  for (std::size_t c = 0, k = 0; c < cells; ++c, k += CELL_KEYS_PER_CELL) {
    table[c] = CELL{key(k), static_cast<uint32_t>(key(k + 1)), key(k + 2), key(k + 3)};
  }
}

// Whether a branch cell keeps its only child's key in b.
inline bool keeps_child_key(const CELL& cell) noexcept {
  return cell_type(&cell) == CELL_BRANCH && cell_count(&cell) == 1;
}

// Cells taken by the hash table of a branch with `count` children: none for
// a branch that is scanned. (A count beyond CELL_MAX_COUNT is refused by the
// builders; it is clamped here only to keep the arithmetic defined.)
inline std::size_t hash_table_cells(std::size_t count) noexcept {
  if (count <= CELL_SCAN_LIMIT) return 0;
  const auto clamped = static_cast<uint32_t>(count < CELL_MAX_COUNT ? count : CELL_MAX_COUNT);
  return hash_slot_count(clamped) / CELL_SLOTS_PER_CELL;
}

// Build-time records of both tree builders, in cell indexes of the output:
// a block of children whose keys are not final yet, and a wide branch whose
// hash table must be filled (again) once they are.
struct RANGE {
  uint32_t first;
  uint32_t count;
};
struct WIDE {
  uint32_t table;
  uint32_t first;
  uint32_t count;
};

// Fills the hash table of a wide branch (`table_cells` cells at `table`)
// from the keys of its `count` children, `key_of(child)` giving the key of
// child number `child`. Answers `count`, or the number of the first child
// whose key an earlier child has (a duplicate member).
template <class KEY_OF>
uint32_t fill_slots(CELL* table, std::size_t table_cells, uint32_t count, const KEY_OF& key_of) noexcept {
  // All bits set: every slot empty.
  std::memset(static_cast<void*>(table), 0xFF, table_cells * sizeof(CELL));
  const uint32_t mask = hash_slot_mask(count);
  // Slots are touched at random: large tables are fetched a few children ahead.
  constexpr uint32_t PREFETCH_AHEAD = 16;
  const bool large = count > 4096;
  for (uint32_t child = 0; child < count; ++child) {
    if (large && child + PREFETCH_AHEAD < count) {
      const uint32_t later = key_slot(key_of(child + PREFETCH_AHEAD), mask);
      __builtin_prefetch(reinterpret_cast<const char*>(table) + std::size_t{later} * sizeof(uint64_t), 1);
    }
    const int32_t key = key_of(child);
    uint32_t i = key_slot(key, mask);
    for (;;) {
      const uint64_t slot = read_slot(table, i);
      if (slot_child(slot) == CELL_EMPTY_SLOT) break;
      if (slot_key(slot) == key) return child;
      i = (i + 1) & mask;
    }
    write_slot(table, i, key, child);
  }
  return count;
}

// fill_slots from the children themselves (`count` cells at `first`);
// false when two of them share a key.
inline bool fill_hash_table(CELL* table, std::size_t table_cells, const CELL* first,
                            uint32_t count) noexcept {
  return fill_slots(table, table_cells, count, [first](uint32_t child) { return first[child].key; }) == count;
}

}  // namespace utn_detail
