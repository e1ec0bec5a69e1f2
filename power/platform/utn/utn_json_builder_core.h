// The core of the tree builder (internal). The walker over simdjson's
// public On-Demand API (utn_json_builder.cpp) reads the JSON grammar and
// hands the core each member; everything the store decides about the text
// (the rules of utn_json_rules.h, the keys of names, duplicate members, the
// cells and their limits, interning) is decided here.
//
// The pending stack: each member gets an entry when it starts, so the
// members of an open object lie together above the object's own entry. When
// the object closes they are written as one contiguous block to the output,
// their absolute build-time indexes turned into offsets relative to each
// cell, and the object's entry becomes its branch cell. The root cell is
// written last.
//
// Names: a member name is looked up in the key registry without a lock.
// Each name is first checked against a prediction, which spares the hash
// and the index: the entry of the name that followed the previous name
// when this thread last met it, or else the registry entry after the
// previous name's (a data set loaded again meets its new names in the
// order they were interned). A name met before by the thread costs one
// probe of the thread's own small table. A name the registry lacks gets a
// provisional key; the new names are interned in one batch, the last step
// of a load that succeeds, after everything else the tree needs is
// allocated, so a load that fails interns nothing. Duplicate members are
// found by key when an object closes.
//
// The output grows in chunks, never copied while the tree is built; the
// finished tree is one array, filled from the chunks while they are freed.
// Scratch space is per thread; what a large load needed is freed when it
// ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "power/platform/common/hash_index.h"
#include "power/platform/common/vector_growth.h"
#include "power/platform/utn/utn_cells.h"
#include "power/platform/utn/utn_json_rules.h"
#include "power/platform/utn/utn_key_registry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utn_detail {

// The first '"' or '\\' at or after `p`, inside a string that simdjson saw
// closed. Reads whole 16-byte words: at most 15 bytes past the closing
// quote, which the input's padding covers.
inline const char* quote_or_backslash(const char* p) noexcept {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  while (*p != '"' && *p != '\\') ++p;
  return p;
#endif
}

// Provisional keys of names new in a load: PROVISIONAL - (index of the
// name), all below -1, so never a real key.
constexpr int32_t PROVISIONAL = -2;
// An offset no origin has (UTN_ORIGINS::npos in the record).
constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;

// Where a pending member's name and value start in the input.
struct POSITIONS {
  uint32_t name_at;
  uint32_t value_at;
};

// A stack of plain entries whose push inlines (it runs once per member); it
// grows by doubling.
template <class T>
class PLAIN_STACK {
 public:
  std::size_t size() const noexcept { return m_size; }
  std::size_t capacity() const noexcept { return m_capacity; }
  T* data() noexcept { return m_entries.get(); }
  T& operator[](std::size_t index) noexcept { return m_entries[index]; }
  void clear() noexcept { m_size = 0; }
  void resize_down(std::size_t size) noexcept { m_size = size; }
  void push(const T& entry) {
    if (m_size == m_capacity) grow(0);
    m_entries[m_size++] = entry;
  }
  // Makes room for `count` entries in all.
  void reserve(std::size_t count) {
    if (count > m_capacity) grow(count);
  }
  void release() noexcept {
    m_entries.reset();
    m_size = m_capacity = 0;
  }

 private:
  void grow(std::size_t at_least) {
    const std::size_t capacity = std::max({std::size_t{256}, 2 * m_capacity, at_least});
    std::unique_ptr<T[]> entries(new T[capacity]);
    if (m_size != 0) std::memcpy(static_cast<void*>(entries.get()), m_entries.get(), m_size * sizeof(T));
    m_entries = std::move(entries);
    m_capacity = capacity;
  }

  std::unique_ptr<T[]> m_entries;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// The output cells while a tree is built: chunks that double in size up to
// MAX_CHUNK_CELLS, addressed as one array by build-time index. Copying them
// into the finished tree frees each once copied, so that a load holds at
// most one chunk more than the tree.
constexpr std::size_t MAX_CHUNK_CELLS = std::size_t{1} << 16;  // 1 MiB
// A thread keeps chunks of at most this many cells in all between loads.
constexpr std::size_t KEPT_CHUNK_CELLS = std::size_t{1} << 18;  // 4 MiB
class CELL_CHUNKS {
 public:
  std::size_t size() const noexcept { return m_size; }

  // Forgets every cell (keeping the chunks of a small load for reuse); a
  // first new chunk will hold about `expected` cells.
  void start(std::size_t expected) noexcept;
  // Frees every chunk.
  void release() noexcept;

  void push(const CELL& cell) {
    if (m_next == m_end) grow();
    *m_next++ = cell;
    ++m_size;
  }

  // `count` cells at once.
  void push_cells(const CELL* cells, std::size_t count) {
    if (static_cast<std::size_t>(m_end - m_next) >= count) {
      std::memcpy(static_cast<void*>(m_next), cells, count * sizeof(CELL));
      m_next += count;
      m_size += count;
      return;
    }
    push_cells_across(cells, count);
  }

  // The bytes of a text and its terminator, zero-padded to whole cells
  // (cells_for_bytes(length + 1) of them).
  void push_text(const char* bytes, std::size_t length) {
    const std::size_t cells = length / sizeof(CELL) + 1;
    if (static_cast<std::size_t>(m_end - m_next) >= cells) {
      m_next[cells - 1] = CELL{0, 0, 0, 0};
      std::memcpy(static_cast<void*>(m_next), bytes, length);
      m_next += cells;
      m_size += cells;
      return;
    }
    push_text_across(bytes, length);
  }

  // Room for `count` cells after those there, in the current chunk; null
  // when they do not fit it.
  CELL* room(std::size_t count) noexcept {
    if (static_cast<std::size_t>(m_end - m_next) < count) return nullptr;
    CELL* first = m_next;
    m_next += count;
    m_size += count;
    return first;
  }

  // Takes back the last `count` cells room() gave, none of them written.
  void drop(std::size_t count) noexcept {
    m_next -= count;
    m_size -= count;
  }

  // The cells as one array. Each chunk is freed once copied, so the two
  // copies are never held whole at once.
  std::unique_ptr<CELL[]> take();

  std::size_t memory_bytes() const noexcept;

 private:
  struct CHUNK {
    std::unique_ptr<CELL[]> cells;
    std::size_t capacity;
  };
  void grow();
  void push_cells_across(const CELL* cells, std::size_t count);
  void push_text_across(const char* bytes, std::size_t length);

  std::vector<CHUNK> m_chunks;
  std::size_t m_current = 0;  // the chunk being filled
  std::size_t m_size = 0;
  std::size_t m_first_capacity = 256;
  CELL* m_next = nullptr;
  CELL* m_end = nullptr;
};

// The entry of a name not yet in the registry.
constexpr uint32_t NO_ENTRY = 0xFFFFFFFFu;
// A name met by a load of this thread: the registry's copy of its bytes,
// its key, and its registry entry, from which predictions go on; or, while
// the load that met it first runs, a name new to the registry, with its
// provisional key and NO_ENTRY.
struct LOAD_NAME {
  const char* bytes;
  uint32_t length;
  uint32_t hash;
  int32_t key;
  uint32_t entry;
};
// Registry entries below this many have their successor remembered (4 MiB
// of hints at most); a name of a later entry is predicted to be followed by
// the entry after it.
constexpr std::size_t MAX_HINTED_ENTRIES = std::size_t{1} << 20;
// A thread learns at most this many names (about 1.5 MB with their index).
constexpr std::size_t MAX_LEARNT_NAMES = std::size_t{1} << 15;

// A top-level member, for tables: its name and, for a number, its token.
struct TABLE_ENTRY {
  std::string_view name;
  std::string_view token;
};

// Scratch space of one thread's loads, reused by every load on it.
struct BUILD_SCRATCH {
  // The pending stack (key: registry or provisional; a, b: absolute
  // indexes while building) and, when positions are kept, beside it where
  // each member came from.
  PLAIN_STACK<CELL> pending;
  PLAIN_STACK<POSITIONS> positions;
  CELL_CHUNKS out;
  std::vector<uint32_t> origins;  // two per output cell (name, value), when recorded
  std::vector<RANGE> ranges;      // blocks holding provisional keys
  std::vector<WIDE> wide;         // their wide branches (tables to fill once keys are final)
  std::unique_ptr<CELL[]> table;  // the hash table of one wide branch
  std::size_t table_capacity = 0;
  // The names this thread's loads met without predicting them, up to
  // MAX_LEARNT_NAMES, kept between loads while the registry's epoch stays
  // `names_epoch` (a name met again costs one probe of this small table
  // instead of a search of the whole registry). Names new to the registry
  // join them as they are met; a load that fails leaves them as they were.
  platform_detail::HASH_INDEX name_index;
  std::vector<LOAD_NAME> names;
  // For each registry entry, the entry of the name that followed it when
  // this thread's loads last met it (NO_ENTRY: none yet), the prediction
  // after it: a hint that changes no key. Groups of names that recur in a
  // data set (the members of like objects) are then predicted whatever
  // order the registry holds them in. Kept while the epoch stays.
  std::vector<uint32_t> successors;
  uint64_t names_epoch = ~uint64_t{0};
  std::size_t names_at_start = 0;
  // The names new to the registry in this load, in order of appearance.
  platform_detail::HASH_INDEX new_index;
  std::vector<std::string_view> new_names;
  std::vector<uint32_t> new_hashes;
  std::vector<int32_t> new_keys;
  std::vector<TABLE_ENTRY> table_entries;
  // Space that names and texts with escapes are unescaped into: sized once
  // per load for the whole input (so earlier pieces never move), and
  // uninitialised, so that only what is written becomes memory.
  std::unique_ptr<char[]> unescaped;
  std::size_t unescaped_size = 0;
  std::size_t unescaped_used = 0;

  // Starts a load at the registry's epoch `epoch`.
  void start(std::size_t input_size, uint64_t epoch);
  // Forgets the names the current load added (it failed).
  void forget_new_names() noexcept;
  // Frees the pending stacks and the table of a large walk (once it is over).
  void release_walk_space() noexcept;
  // Frees what a large load left; the rest is kept for the next one.
  void trim() noexcept;
  std::size_t memory_bytes() const noexcept;
};

// The calling thread's scratch.
BUILD_SCRATCH& build_scratch() noexcept;

class BUILD_CORE {
 public:
  // `origins`: record every cell's origin; `positions`: keep where each
  // member came from, for messages (implied by `origins`); `table`: record
  // the top-level members' names and tokens (read_table).
  BUILD_CORE(BUILD_SCRATCH& scratch, std::string_view input, const std::string& source, bool origins,
             bool positions, bool table)
  noexcept
      : m_s(scratch),
        m_entries(registry_entries()),
        m_input(input),
        m_source(source),
        m_origins(origins),
        m_positions(origins || positions),
        m_table(table) {}
  // A load that did not finish leaves the thread's names as they were.
  ~BUILD_CORE() {
    if (!m_started) return;
    if (!m_finished) m_s.forget_new_names();
    if (!m_table) load_ended();
  }
  BUILD_CORE(const BUILD_CORE&) = delete;
  BUILD_CORE& operator=(const BUILD_CORE&) = delete;

  // Starts a tree whose root object opens at offset `brace`.
  void start(std::size_t brace);

  // --- what a walker hands over, member by member ---

  // Starts a member of an object at `depth` (the root's members are at 1):
  // its name (unescaped) and where its name and value start. Answers its
  // slot on the pending stack.
  // `hash`, when not 0, is the name's name_hash (a walker that reads ahead
  // has it already).
  __attribute__((always_inline)) std::size_t add_member(std::string_view name, uint32_t name_at,
                                                        uint32_t value_at, uint32_t depth,
                                                        uint32_t hash = 0) {
    const std::size_t slot = m_s.pending.size();
    m_s.pending.push(CELL{key_of(name, hash), 0, 0, 0});
    if (m_positions) m_s.positions.push(POSITIONS{name_at, value_at});
    ++m_members;
    if (__builtin_expect(m_table, false) && depth == 1) add_table_entry(name);
    return slot;
  }

  // Members handed over so far.
  std::size_t member_count() const noexcept { return m_members; }

  // Names this load met that the registry lacks (it interns them when it
  // finishes).
  std::size_t new_name_count() const noexcept { return m_s.new_names.size(); }

  // The first pending entry an object opened now will own.
  std::size_t open_members() const noexcept { return m_s.pending.size(); }

  // Checks a member name read from the string whose bytes start at `raw`
  // (after the quote); `escaped`: it held an escape.
  bool check_name(std::string_view name, const char* raw, bool escaped) {
    if (escaped && std::memchr(name.data(), '\0', name.size()) != nullptr) {
      return fail_at(raw + escaped_nul_offset(raw), NUL_IN_NAME_CAUSE);
    }
    if (name.empty()) return fail_at(raw - 1, EMPTY_NAME_CAUSE);
    return true;
  }

  // Unescapes the name or text whose bytes start at `raw` (after its
  // opening quote) into the load's scratch; false for a bad escape.
  bool unescape(const char* raw, std::string_view* text);

  // An object opening at `where` at `depth`.
  bool enter(uint32_t depth, const char* where) {
    return depth <= MAX_DEPTH || fail_at(where, TOO_DEEP_CAUSE);
  }

  // The value of pending[slot]: the number `token`.
  bool set_number(std::size_t slot, std::string_view token, uint32_t depth) {
    float single = 0.0f;
    switch (read_number(token, &single)) {
      case NUMBER_STATUS::OK:
        break;
      case NUMBER_STATUS::NOT_A_NUMBER:
        return fail_at(token.data(), invalid_number_cause(token));
      case NUMBER_STATUS::OUT_OF_RANGE:
        return fail_at(token.data(), number_range_cause(token));
    }
    int32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    set_cell(slot, make_meta(CELL_FLOAT, 0), bits, 0);
    if (__builtin_expect(m_table, false) && depth == 1) m_s.table_entries.back().token = token;
    return true;
  }

  // The value of pending[slot]: the text `text` (unescaped) of the string
  // whose opening quote is at `quote`; `escaped`: it held an escape.
  bool set_text(std::size_t slot, std::string_view text, const char* quote, bool escaped) {
    if (escaped && std::memchr(text.data(), '\0', text.size()) != nullptr) {
      return fail_at(quote + 1 + escaped_nul_offset(quote + 1), NUL_IN_TEXT_CAUSE);
    }
    if (text.size() > CELL_MAX_COUNT) return fail_at(quote, "text longer than 1 GiB");
    if (text.empty()) return set_empty_text(slot);
    const std::size_t at = m_s.out.size();
    if (at + cells_for_bytes(text.size() + 1) > MAX_CELLS) return fail_at(quote, TOO_LARGE_CAUSE);
    m_s.out.push_text(text.data(), text.size());
    set_cell(slot, make_meta(CELL_TEXT, 0), static_cast<int32_t>(at), static_cast<int32_t>(text.size()));
    return true;
  }

  // The value of pending[slot]: an empty text.
  bool set_empty_text(std::size_t slot) noexcept {
    set_cell(slot, make_meta(CELL_TEXT, 0), 0, 0);
    return true;
  }

  // Closes the object whose members are pending from `start` and whose own
  // entry is pending[slot]; false for a duplicate member.
  __attribute__((always_inline)) bool close_object(std::size_t start, std::size_t slot) {
    // A small object (the commonest in device data have one or two
    // members) in a load that keeps no origins and has met no new names:
    // no provisional key to note, no hash table, written in place.
    const std::size_t count = m_s.pending.size() - start;
    if (count - 1 < CELL_SCAN_LIMIT && !m_origins && m_s.new_names.empty()) {
      const std::size_t at = m_s.out.size();
      const std::size_t cells = count + key_table_cells(count);
      CELL* room = at + cells < MAX_CELLS ? m_s.out.room(cells) : nullptr;
      if (room != nullptr) {
        const CELL* members = m_s.pending.data() + start;
        for (std::size_t k = 1; k < count; ++k) {
          for (std::size_t j = 0; j < k; ++j) {
            if (members[j].key == members[k].key) {
              m_s.out.drop(cells);
              return duplicate(start + k);
            }
          }
        }
        for (std::size_t k = 0; k < count; ++k) room[k] = relative_cell(members[k], at + k);
        if (count > 1) fill_key_table(room + count, members, count);
        const int32_t b = count == 1 ? members[0].key : 0;
        m_s.pending.resize_down(start);
        if (m_positions) m_s.positions.resize_down(start);
        set_cell(slot, make_meta(CELL_BRANCH, static_cast<uint32_t>(count)), static_cast<int32_t>(at), b);
        return true;
      }
    }
    return close_any_object(start, slot);
  }

  // Writes the root cell once its object has closed.
  void end_root();

  // --- the outcome ---

  // The tree of a walk that ended at end_root; null with `*retry` set when
  // the registry's epoch moved on during the load (the load is to be
  // redone). Throws std::bad_alloc with nothing interned.
  std::unique_ptr<UTN_MICRO_TNODES_DAG> finish(UTN_ORIGINS* origins, bool* retry);

  // The top-level members of a walk that ended at end_root (a table).
  void finish_table(std::vector<UTN_TABLE_MEMBER>* members);

  // Records a fault at `offset` of the input (or at `where`, a pointer into
  // it; outside it: the end of the content); answers false.
  bool fail_at(std::size_t offset, const std::string& cause);
  bool fail_at(const char* where, const std::string& cause);
  // The same for a fixed cause: kept out of line, so that the walk, which
  // faults at most once, builds no text where it works.
  __attribute__((noinline, cold)) bool fail_at(std::size_t offset, const char* cause);
  __attribute__((noinline, cold)) bool fail_at(const char* where, const char* cause);
  const UTN_LOAD_ERROR& error() const noexcept { return m_error; }
  // The walk stopped at a fault it cannot place without member positions
  // (a walk that keeps them words it).
  bool fault_needs_positions() const noexcept { return m_fault_needs_positions; }

 protected:
  std::string_view input() const noexcept { return m_input; }

 private:
  // The key of a member name: the registry's, or a provisional one.
  __attribute__((always_inline)) int32_t key_of(std::string_view name, uint32_t hash) {
    // Every name is first checked against the prediction: the entry that
    // followed the previous name when it was last met, or else the registry
    // entry after the previous name's.
    int32_t key;
    if (predicted_key(m_entries, m_next_entry, name, &key)) {
      followed_by(m_next_entry);
      return key;
    }
    if (hash == 0) hash = name_hash(name.data(), name.size());
    const auto length = static_cast<uint32_t>(name.size());
    const uint32_t met = m_s.name_index.find(hash, [&](uint32_t ref) {
      const LOAD_NAME& other = m_s.names[ref];
      return other.length == length && platform_detail::same_bytes(other.bytes, name.data(), length);
    });
    if (met != platform_detail::HASH_INDEX::NONE) {
      const LOAD_NAME& known = m_s.names[met];
      if (known.entry != NO_ENTRY) {
        followed_by(known.entry);
      } else {
        m_previous_entry = NO_ENTRY;
      }
      return known.key;
    }
    return first_meeting(name, hash);
  }

  // Notes that the name of registry entry `entry` followed the previous
  // name, and predicts the name after it.
  void followed_by(uint32_t entry) noexcept {
    uint32_t* const hints = m_s.successors.data();
    const std::size_t hinted = m_s.successors.size();
    if (m_previous_entry < hinted) hints[m_previous_entry] = entry;
    m_previous_entry = entry;
    m_next_entry = entry < hinted && hints[entry] != NO_ENTRY ? hints[entry] : entry + 1;
  }
  // key_of for a name not met before in this load.
  int32_t first_meeting(std::string_view name, uint32_t hash);
  // Grows the tables of the names new in a load, whose latest is met at `at`.
  void make_room_for_new_names(const char* at);
  // Adds a registry name to the thread's learnt names.
  void learn(const FOUND_KEY& found, uint32_t length, uint32_t hash);
  void add_table_entry(std::string_view name);
  // The name behind a key of this load (for messages).
  std::string_view name_of(int32_t key) const;
  // A duplicate member: pending[slot] has a name an earlier member has.
  bool duplicate(std::size_t slot);
  // close_object for any object.
  bool close_any_object(std::size_t start, std::size_t slot);

  // Sets the cell of pending[slot] but its key.
  void set_cell(std::size_t slot, uint32_t meta, int32_t a, int32_t b) noexcept {
    CELL& cell = m_s.pending[slot];
    cell.meta = meta;
    cell.a = a;
    cell.b = b;
  }

  BUILD_SCRATCH& m_s;
  const platform_detail::STABLE_ARRAY<NAME_ENTRY>& m_entries;
  std::string_view m_input;
  const std::string& m_source;
  const bool m_origins;
  const bool m_positions;
  const bool m_table;
  bool m_started = false;
  bool m_finished = false;
  bool m_fault_needs_positions = false;
  uint64_t m_epoch = 0;
  std::size_t m_entries_at_start = 0;  // registry entries before the first lookup
  std::size_t m_root = 0;
  std::size_t m_members = 0;  // nodes but the root
  // The name prediction (key_of): the registry entry expected next.
  uint32_t m_next_entry = 0;
  // The registry entry of the name key_of answered last (NO_ENTRY: a name
  // new to the registry), whose successor is noted next.
  uint32_t m_previous_entry = NO_ENTRY;
  UTN_LOAD_ERROR m_error;
};

// Trims the thread's scratch on every way out of a load.
struct TRIM_SCRATCH_ON_EXIT {
  BUILD_SCRATCH& scratch;
  ~TRIM_SCRATCH_ON_EXIT() { scratch.trim(); }
};

}  // namespace utn_detail
