// The platform layer's one hash-table type (internal): an open-addressing
// index with linear probing from 32-bit hashes to 32-bit references,
// positions in an array of entries that the caller keeps. The index holds
// (hash, reference) pairs only and asks the caller whether the entry behind
// a reference is the one sought, so the same type serves the key registry
// (by name and by number), the category table and the loader's table of the
// names new in a load, whatever their entries look like.
//
// At most half the slots are in use (erased slots count until the table
// grows), so probes stay short.
//
// Concurrency: a concurrent index may be read (find) from any number of
// threads while one writer at a time (the caller serialises writers)
// inserts, erases or grows it. Every slot is one atomic word, published with
// a release store after the caller has written the entry behind it; a grown
// table replaces the old one without freeing it, since a reader may still be
// probing it (the replaced tables together take at most as much as the
// current one). A plain index frees what it replaces and must not be read
// while it is written. On x86 both read their slots with plain loads.
//
// Failure: reserve() is the only operation that allocates. It either makes
// the room or throws std::bad_alloc and leaves the index as it was; insert()
// and erase() into reserved room never fail.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "power/platform/common/vector_growth.h"

namespace platform_detail {

class HASH_INDEX {
 public:
  // What find answers when no entry matches.
  static constexpr uint32_t NONE = 0xFFFFFFFFu;
  // The largest reference an index holds.
  static constexpr uint32_t MAX_REFERENCE = 0xFFFFFFFDu;

  explicit HASH_INDEX(bool concurrent = false) noexcept : m_concurrent(concurrent) {}
  HASH_INDEX(const HASH_INDEX&) = delete;
  HASH_INDEX& operator=(const HASH_INDEX&) = delete;

  // The reference of an entry with `hash` that `matches(reference)` accepts,
  // or NONE.
  template <class MATCH>
  uint32_t find(uint32_t hash, const MATCH& matches) const noexcept {
    const TABLE* table = m_table.load(std::memory_order_acquire);
    if (table == nullptr) return NONE;
    const uint32_t mask = table->mask;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = table->slots[i].load(std::memory_order_acquire);
      const auto low = static_cast<uint32_t>(slot);
      if (low == EMPTY) return NONE;
      if (low != ERASED && static_cast<uint32_t>(slot >> 32) == hash && matches(low - 1)) return low - 1;
    }
  }

  // Makes room for `more` insertions. Throws std::bad_alloc, leaving the
  // index as it was, when the larger table cannot be had.
  void reserve(std::size_t more) {
    const std::size_t capacity = m_current != nullptr ? std::size_t{m_current->mask} + 1 : 0;
    if (2 * (m_used + more) <= capacity) return;
    const std::size_t fresh_capacity = capacity_for(m_size + more);
    auto fresh = std::make_unique<TABLE>();
    fresh->mask = static_cast<uint32_t>(fresh_capacity - 1);
    fresh->slots.reset(new std::atomic<uint64_t>[fresh_capacity]());  // value-initialised: all empty
    if (m_concurrent && m_current != nullptr) reserve_one_more(m_retired);
    if (m_current != nullptr) copy_entries(*m_current, *fresh);
    m_table.store(fresh.get(), std::memory_order_release);
    if (m_concurrent && m_current != nullptr) m_retired.push_back(std::move(m_current));
    m_current = std::move(fresh);
    m_used = m_size;
  }

  // Adds `reference` under `hash`. Requires room (reserve) and that no entry
  // the caller would take for the same one is in the index.
  void insert(uint32_t hash, uint32_t reference) noexcept {
    const uint32_t mask = m_current->mask;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
      const auto low = static_cast<uint32_t>(m_current->slots[i].load(std::memory_order_relaxed));
      if (low == EMPTY || low == ERASED) {
        m_current->slots[i].store(word(hash, reference + 1), std::memory_order_release);
        if (low == EMPTY) ++m_used;
        ++m_size;
        return;
      }
    }
  }

  // Removes the entry with `hash` that `matches` accepts; false when there is
  // none.
  template <class MATCH>
  bool erase(uint32_t hash, const MATCH& matches) noexcept {
    if (m_current == nullptr) return false;
    const uint32_t mask = m_current->mask;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = m_current->slots[i].load(std::memory_order_relaxed);
      const auto low = static_cast<uint32_t>(slot);
      if (low == EMPTY) return false;
      if (low != ERASED && static_cast<uint32_t>(slot >> 32) == hash && matches(low - 1)) {
        m_current->slots[i].store(word(hash, ERASED), std::memory_order_release);
        --m_size;
        return true;
      }
    }
  }

  // Empties a plain index, keeping its table for reuse unless it is much
  // larger than its last use needed, so that emptying costs no more than
  // the filling did.
  void clear() noexcept {
    if (m_current == nullptr) return;
    const std::size_t capacity = std::size_t{m_current->mask} + 1;
    if (capacity > 64 && capacity > 8 * m_used) {
      release();
      return;
    }
    for (std::size_t i = 0; i < capacity; ++i) m_current->slots[i].store(0, std::memory_order_relaxed);
    m_size = 0;
    m_used = 0;
  }

  // Moves a plain index whose table is much larger than its entries need
  // (a guess of room that overshot) into the smallest table that holds them,
  // so that its probes touch fewer cache lines. Out of memory leaves it as
  // it was.
  void shrink_to_fit() noexcept {
    if (m_concurrent || m_current == nullptr) return;
    const std::size_t fresh_capacity = capacity_for(m_size);
    if (2 * fresh_capacity > std::size_t{m_current->mask} + 1) return;
    auto fresh = std::unique_ptr<TABLE>(new (std::nothrow) TABLE());
    if (fresh == nullptr) return;
    fresh->slots.reset(new (std::nothrow) std::atomic<uint64_t>[fresh_capacity]());
    if (fresh->slots == nullptr) return;
    fresh->mask = static_cast<uint32_t>(fresh_capacity - 1);
    copy_entries(*m_current, *fresh);
    m_table.store(fresh.get(), std::memory_order_release);
    m_current = std::move(fresh);
    m_used = m_size;
  }

  // Empties a plain index and frees its table.
  void release() noexcept {
    m_table.store(nullptr, std::memory_order_release);
    m_current.reset();
    m_size = 0;
    m_used = 0;
  }

  std::size_t size() const noexcept { return m_size; }
  // Bytes the index takes, replaced tables included.
  std::size_t memory_bytes() const noexcept {
    std::size_t bytes = m_current != nullptr ? (std::size_t{m_current->mask} + 1) * sizeof(uint64_t) : 0;
    for (const auto& table : m_retired) bytes += (std::size_t{table->mask} + 1) * sizeof(uint64_t);
    return bytes;
  }

 private:
  // A slot: the hash in the high word, the reference plus one in the low
  // word (EMPTY: never used; ERASED: used, then erased).
  static constexpr uint32_t EMPTY = 0;
  static constexpr uint32_t ERASED = 0xFFFFFFFFu;

  struct TABLE {
    uint32_t mask = 0;
    std::unique_ptr<std::atomic<uint64_t>[]> slots;
  };

  static uint64_t word(uint32_t hash, uint32_t low) noexcept {
    return (static_cast<uint64_t>(hash) << 32) | low;
  }
  // The slots of a table for `entries` entries: a power of two, at least
  // twice as many, and at least 16.
  static std::size_t capacity_for(std::size_t entries) noexcept {
    std::size_t capacity = 16;
    while (capacity < 2 * entries) capacity *= 2;
    return capacity;
  }
  // Places every entry of `from` into the empty table `to`, which has room.
  static void copy_entries(const TABLE& from, TABLE& to) noexcept {
    for (std::size_t i = 0; i <= from.mask; ++i) {
      const uint64_t slot = from.slots[i].load(std::memory_order_relaxed);
      const auto low = static_cast<uint32_t>(slot);
      if (low != EMPTY && low != ERASED) place(to, slot);
    }
  }
  static void place(TABLE& table, uint64_t slot) noexcept {
    for (uint32_t i = static_cast<uint32_t>(slot >> 32) & table.mask;; i = (i + 1) & table.mask) {
      if (static_cast<uint32_t>(table.slots[i].load(std::memory_order_relaxed)) == EMPTY) {
        table.slots[i].store(slot, std::memory_order_relaxed);
        return;
      }
    }
  }

  std::atomic<TABLE*> m_table{nullptr};  // what readers probe: m_current's table
  std::unique_ptr<TABLE> m_current;
  std::vector<std::unique_ptr<TABLE>> m_retired;  // replaced tables of a concurrent index
  std::size_t m_size = 0;                         // entries
  std::size_t m_used = 0;                         // slots not empty (entries and erased)
  bool m_concurrent;
};

}  // namespace platform_detail
