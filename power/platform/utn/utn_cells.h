// Layout of a tree's node array, shared by the loader that builds it and the
// node handles that read it.
//
// A tree is one contiguous array of 16-byte cells. A node is one cell; the
// children of a branch are contiguous cells in member order; texts and the
// hash tables of wide branches live in auxiliary cells of the same array.
// Every reference is an offset in cells relative to the referring cell, so a
// handle is a bare `const CELL*` and needs no pointer to its tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "power/interfaces/utn_dag.h"

namespace utn_detail {

// One node (or 16 bytes of auxiliary data).
//   key   the node's key
//   meta  low 2 bits: the CELL_TYPE; upper 30 bits: child count (branch) or
//         text length in bytes without the terminator (text leaf)
//   a     branch: offset to the first child (0 when it has none)
//         float leaf: the float's bits
//         text leaf: offset to the text bytes (0 for the empty text)
//   b     branch: offset to its hash table (0 when it has none)
struct CELL {
  int32_t key;
  uint32_t meta;
  int32_t a;
  int32_t b;
};
static_assert(sizeof(CELL) == 16, "a cell is 16 bytes");

enum CELL_TYPE : uint32_t {
  CELL_BRANCH = 0,
  CELL_FLOAT = 1,
  CELL_TEXT = 2,
  CELL_AUX = 3,  // texts and hash tables; never reached through a handle
};

constexpr uint32_t CELL_TYPE_MASK = 3u;
constexpr unsigned CELL_COUNT_SHIFT = 2;
// The largest child count or text length the meta word holds.
constexpr uint32_t CELL_MAX_COUNT = (1u << 30) - 1;

// A branch with more children than this gets a hash table; smaller ones are
// scanned (16 keys, 256 bytes: a few cache lines, cheaper than hashing).
constexpr uint32_t CELL_SCAN_LIMIT = 16;
// Hash table slots hold the index of a child within its block, or this.
constexpr uint32_t CELL_EMPTY_SLOT = 0xFFFFFFFFu;
constexpr uint32_t CELL_SLOTS_PER_CELL = 4;

inline constexpr uint32_t make_meta(CELL_TYPE type, uint32_t count) noexcept {
  return (count << CELL_COUNT_SHIFT) | static_cast<uint32_t>(type);
}
inline CELL_TYPE cell_type(const CELL* cell) noexcept {
  return static_cast<CELL_TYPE>(cell->meta & CELL_TYPE_MASK);
}
inline uint32_t cell_count(const CELL* cell) noexcept { return cell->meta >> CELL_COUNT_SHIFT; }

// Number of cells taking `bytes` bytes (rounded up).
inline constexpr std::size_t cells_for_bytes(std::size_t bytes) noexcept {
  return (bytes + sizeof(CELL) - 1) / sizeof(CELL);
}

// Slots in the hash table of a branch with `children` children: the smallest
// power of two at least twice the count, so the load factor stays <= 0.5.
// Derived from the count, so the table's size needs no storage.
inline uint32_t hash_slot_count(uint32_t children) noexcept {
  uint32_t slots = 64;  // 4 * CELL_SCAN_LIMIT rounded up: the smallest table
  while (slots < 2 * children) slots <<= 1;
  return slots;
}

// Integer mix of a key (a 32-bit avalanche: xorshift-multiply, twice).
inline uint32_t key_hash(int32_t key) noexcept {
  uint32_t h = static_cast<uint32_t>(key);
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

// Slot `index` of the table starting at `table`. Read through memcpy so the
// cells' storage is never accessed through an unrelated type.
inline uint32_t read_slot(const CELL* table, uint32_t index) noexcept {
  uint32_t slot;
  std::memcpy(&slot, reinterpret_cast<const char*>(table) + std::size_t{index} * sizeof(uint32_t),
              sizeof slot);
  return slot;
}
inline void write_slot(CELL* table, uint32_t index, uint32_t slot) noexcept {
  std::memcpy(reinterpret_cast<char*>(table) + std::size_t{index} * sizeof(uint32_t), &slot, sizeof slot);
}

inline float cell_float(const CELL* cell) noexcept {
  float value;
  std::memcpy(&value, &cell->a, sizeof value);
  return value;
}

inline const char* cell_text(const CELL* cell) noexcept {
  return cell->a == 0 ? "" : reinterpret_cast<const char*>(cell + cell->a);
}

// The first child of a branch (meaningful only when it has children).
inline const CELL* first_child(const CELL* cell) noexcept { return cell + cell->a; }

// The child of `branch` with `key`, or null. Small branches are scanned; wide
// ones probe their hash table (linear probing).
inline const CELL* find_child(const CELL* branch, int32_t key) noexcept {
  if (cell_type(branch) != CELL_BRANCH) return nullptr;
  const uint32_t count = cell_count(branch);
  const CELL* first = first_child(branch);
  if (branch->b == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (first[i].key == key) return first + i;
    }
    return nullptr;
  }
  const CELL* table = branch + branch->b;
  const uint32_t mask = hash_slot_count(count) - 1;
  for (uint32_t i = key_hash(key) & mask;; i = (i + 1) & mask) {
    const uint32_t slot = read_slot(table, i);
    if (slot == CELL_EMPTY_SLOT) return nullptr;
    if (first[slot].key == key) return first + slot;
  }
}

}  // namespace utn_detail
