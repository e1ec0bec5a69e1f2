/// @file
/// Layout of a tree's node array, shared by the loader that builds it and the
/// node handles that read it. Part of the interface only so that
/// UTN_DAG_NODE::get_child, the lookup callers make most, inlines into them;
/// trees are built by the loader alone (power/platform/utn).
///
/// A tree is one contiguous array of 16-byte cells. A node is one cell; the
/// children of a branch are contiguous cells in member order; texts, the key
/// tables of small branches and the hash tables of wide ones live in
/// auxiliary cells of the same array.
/// Every reference is an offset in cells relative to the referring cell, so a
/// handle is a bare `const CELL*` and needs no pointer to its tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utn_detail {

// One node (or 16 bytes of auxiliary data).
//   key   the node's key
//   meta  low 2 bits: the CELL_TYPE; upper 30 bits: the child count of a
//         branch (0 for every leaf, so that a lookup in a leaf finds nothing
//         without testing its type)
//   a     branch: offset to the first child (0 when it has none)
//         float leaf: the float's bits
//         text leaf: offset to the text bytes (0 for the empty text)
//   b     branch of one child: that child's key; of 2 to CELL_SCAN_LIMIT
//         children: 0 (their keys are in the key table after the
//         children); of more: the slot mask of its hash table (slots less
//         one), which lies right after the children
//         text leaf: the text's length in bytes, without the terminator
struct CELL {
  int32_t key;
  uint32_t meta;
  int32_t a;
  int32_t b;
};
static_assert(sizeof(CELL) == 16, "a cell is 16 bytes");
static_assert(offsetof(CELL, b) == 12, "b is the cell's last word (find_child reads it as lane 3)");

enum CELL_TYPE : uint32_t {
  CELL_BRANCH = 0,
  CELL_FLOAT = 1,
  CELL_TEXT = 2,
  CELL_AUX = 3,  // texts, key tables and hash tables; never reached through a handle
};

constexpr uint32_t CELL_TYPE_MASK = 3u;
constexpr unsigned CELL_COUNT_SHIFT = 2;
// The largest child count the meta word holds (and the longest text).
constexpr uint32_t CELL_MAX_COUNT = (1u << 30) - 1;

// A branch with more children than this gets a hash table; smaller ones are
// scanned. A branch of 2 to CELL_SCAN_LIMIT children keeps their keys
// again, 4 bytes each, in a key table right after the children (whole
// cells, 4 keys to a cell, the last padded with copies of the first key),
// so that a scan compares 4 keys per SIMD word instead of gathering them
// from 16-byte cells; a branch of one child keeps its key in b.
constexpr uint32_t CELL_SCAN_LIMIT = 16;
constexpr uint32_t CELL_KEYS_PER_CELL = 4;
// A hash table slot holds a child's key (high word) and its index within
// its block (low word), so that a lookup reads the table alone; an empty
// slot's index is this.
constexpr uint32_t CELL_EMPTY_SLOT = 0xFFFFFFFFu;
constexpr uint32_t CELL_SLOTS_PER_CELL = 2;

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

// Slots in the hash table of a branch with `children` children (more than
// CELL_SCAN_LIMIT): the smallest power of two above 1.25 times the count,
// and at least 32, so the load factor stays <= 0.8 (children mostly have
// consecutive keys, which key_slot spreads without collisions). Derived
// from the count, so the table's size needs no storage. hash_slot_mask is
// the count less one, computed without a branch.
inline uint32_t hash_slot_mask(uint32_t children) noexcept {
  return (0xFFFFFFFFu >> __builtin_clz(children + children / 4)) | 31u;
}
inline uint32_t hash_slot_count(uint32_t children) noexcept { return hash_slot_mask(children) + 1; }

// The home slot of `key` in a table whose slot count less one is `mask`:
// the low bits of key times an odd constant. That is one-to-one on any run
// of mask + 1 consecutive keys, and the children of a wide branch mostly
// have consecutive keys (a data set interns its new names in order of
// appearance), so their home slots rarely collide: most lookups take one
// probe, whose outcome the processor predicts.
//
// The multiplication matters when a branch's keys come in several runs (a
// data set whose names were partly interned before, by other data sets):
// with the bare low bits each run fills one contiguous stretch of slots,
// and two stretches that overlap turn linear probing into a walk along the
// whole stretch (measured: 1.2 us instead of a few ns per lookup on 100,000
// children in three runs). Times an odd constant, a run's slots are spread
// over the whole table, so runs mix like random keys.
constexpr uint32_t KEY_SLOT_MULTIPLIER = 0x9E3779B1u;  // odd: a bijection on the low bits
inline uint32_t key_slot(int32_t key, uint32_t mask) noexcept {
  return (static_cast<uint32_t>(key) * KEY_SLOT_MULTIPLIER) & mask;
}

// Slot `index` of the table starting at `table`. Read through memcpy so the
// cells' storage is never accessed through an unrelated type.
inline uint64_t read_slot(const CELL* table, uint32_t index) noexcept {
  uint64_t slot;
  std::memcpy(&slot, reinterpret_cast<const char*>(table) + std::size_t{index} * sizeof(uint64_t),
              sizeof slot);
  return slot;
}
inline void write_slot(CELL* table, uint32_t index, int32_t key, uint32_t child) noexcept {
  const uint64_t slot = (uint64_t{static_cast<uint32_t>(key)} << 32) | child;
  std::memcpy(reinterpret_cast<char*>(table) + std::size_t{index} * sizeof(uint64_t), &slot, sizeof slot);
}
inline uint32_t slot_child(uint64_t slot) noexcept { return static_cast<uint32_t>(slot); }
inline int32_t slot_key(uint64_t slot) noexcept { return static_cast<int32_t>(slot >> 32); }

inline float cell_float(const CELL* cell) noexcept {
  float value;
  std::memcpy(&value, &cell->a, sizeof value);
  return value;
}

inline const char* cell_text(const CELL* cell) noexcept {
  return cell->a == 0 ? "" : reinterpret_cast<const char*>(cell + cell->a);
}
inline uint32_t cell_text_length(const CELL* cell) noexcept { return static_cast<uint32_t>(cell->b); }

// The first child of a branch (meaningful only when it has children).
inline const CELL* first_child(const CELL* cell) noexcept { return cell + cell->a; }

// The key table of a branch of `count` children (2 to CELL_SCAN_LIMIT).
inline const int32_t* key_table(const CELL* first, uint32_t count) noexcept {
  return reinterpret_cast<const int32_t*>(first + count);
}

// The child of `branch` with `key`, or null. A leaf's count is 0, so a
// leaf needs no test of its type. Small branches compare their keys four at
// a time, all of them, and take the first match; a key table's last cell is
// padded with copies of the first child's key, so a match in the padding
// comes with a match of the first child, which wins. Without a branch on
// where the key is, a lookup costs the same wherever the child stands.
// Wide branches probe their table (linear probing).
inline const CELL* find_child(const CELL* branch, int32_t key) noexcept {
  // A branch's type bits are 0, so its meta is count * COUNT_ONE: compares
  // of meta pick wide branches, leaves and empty branches (meta below
  // COUNT_ONE), and meta scaled gives the bytes of a small branch's
  // children, without taking the count out first.
  static_assert(CELL_BRANCH == 0, "a branch's meta is its count shifted");
  constexpr uint32_t COUNT_ONE = 1u << CELL_COUNT_SHIFT;
  const uint32_t meta = branch->meta;
  if (meta > CELL_SCAN_LIMIT * COUNT_ONE) {
    const CELL* first = branch + branch->a;
    const CELL* table = first + (meta >> CELL_COUNT_SHIFT);
    const auto mask = static_cast<uint32_t>(branch->b);
    for (uint32_t i = key_slot(key, mask);; i = (i + 1) & mask) {
      const uint64_t slot = read_slot(table, i);
      if (slot_child(slot) == CELL_EMPTY_SLOT) return nullptr;
      if (slot_key(slot) == key) return first + slot_child(slot);
    }
  }
  if (meta < COUNT_ONE) return nullptr;
  const CELL* first = branch + branch->a;
#if defined(__SSE2__)
  // The key table: right after the children, meta * 4 bytes on from the first.
  const char* keys = reinterpret_cast<const char*>(first) + std::size_t{meta} * (sizeof(CELL) / COUNT_ONE);
  const __m128i wanted = _mm_set1_epi32(key);
  const auto matches_at = [wanted](const char* bytes) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(word, wanted))));
  };
  uint32_t matches;
  if (meta == COUNT_ONE) {
    // Its key is lane 3 of the branch's own cell (b); the other lanes (key,
    // meta, a) are dropped.
    matches = matches_at(reinterpret_cast<const char*>(branch)) >> 3;
  } else {
    matches = matches_at(keys);
    if (meta > 4 * COUNT_ONE) {
      matches |= matches_at(keys + 16) << 4;
      if (meta > 8 * COUNT_ONE) {
        matches |= matches_at(keys + 32) << 8;
        if (meta > 12 * COUNT_ONE) matches |= matches_at(keys + 48) << 12;
      }
    }
  }
  return matches != 0 ? first + __builtin_ctz(matches) : nullptr;
#else
  if (meta == COUNT_ONE) return branch->b == key ? first : nullptr;
  const int32_t* keys = key_table(first, meta / COUNT_ONE);
  for (uint32_t i = 0; i < meta / COUNT_ONE; ++i) {
    if (keys[i] == key) return first + i;
  }
  return nullptr;
#endif
}

}  // namespace utn_detail
