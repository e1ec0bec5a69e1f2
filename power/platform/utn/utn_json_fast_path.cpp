// The loader's fast path (see utn_json_loader.h): JSON text to tree in one
// pass over simdjson's structural index.
//
// simdjson's stage 1 (picked at run time for the CPU: AVX2 where there is
// one) validates UTF-8, finds every string's extent, rejects unescaped
// control characters and unclosed strings, and lists the position of every
// structural character and of the first byte of every scalar. This file
// walks that list with its own grammar, building cells exactly as the
// On-Demand builder of utn_json_loader.cpp does (same cells, same order,
// same interning order), so the two produce byte-identical trees.
//
// The fast path accepts only input it has fully checked. On anything else
// (any error, and a few rare forms: numbers beyond the fast conversion's
// reach are still handled, but e.g. a file too large for 32-bit offsets is
// not) it gives up without a trace and build_tree runs the On-Demand builder,
// which owns every error message. So messages never depend on this file.
//
// Names: each thread keeps a cache of member name -> key, filled from the
// registry, so that a load whose names are known makes no registry call but
// one epoch check under the registry lock at the end; names new to the cache
// get provisional keys that are resolved in one batch (intern_batch_at_epoch)
// when the load has succeeded. A load that fails interns nothing. A data set
// loaded again meets its names in the order the cache learnt them, so each
// name is first checked against the cache's next name in that order, which
// spares the hash and the random slot visit (NAME_CACHE::predicted).
#include <simdjson.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "power/platform/utn/utn_cells.h"
#include "power/platform/utn/utn_json_loader.h"
#include "power/platform/utn/utn_key_registry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utn_detail {
namespace {

// The same limits as the On-Demand builder.
constexpr uint32_t FAST_MAX_DEPTH = 256;
constexpr std::size_t FAST_MAX_CELLS = 0x7FFFFFF0u;

inline bool blank(uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool digit(uint8_t c) noexcept { return static_cast<uint8_t>(c - '0') < 10; }

// The first '"' or '\\' at or after `p`, inside a string that stage 1 saw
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

// Equality of two byte ranges of `length` bytes; reads neither past its end.
inline bool same_bytes(const char* a, const char* b, std::size_t length) noexcept {
  const auto load64 = [](const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  if (length >= 8) {
    for (std::size_t i = 0; i + 8 < length; i += 8) {
      if (load64(a + i) != load64(b + i)) return false;
    }
    return load64(a + length - 8) == load64(b + length - 8);
  }
  if (length >= 4) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, a, 4);
    std::memcpy(&y0, b, 4);
    std::memcpy(&x1, a + length - 4, 4);
    std::memcpy(&y1, b + length - 4, 4);
    return x0 == y0 && x1 == y1;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Powers of ten that doubles hold exactly.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The float of the JSON number token at `p`, as the On-Demand builder makes
// it: the correctly rounded double, then rounded to float. The token ends at
// white space or at `end` (the next structural character). False when it
// breaks the number grammar, the double is out of range, or the float does
// not hold it (beyond FLT_MAX, or a non-zero number that rounds to zero);
// the On-Demand builder reports those.
//
// The scans need no bound: a run of number characters never reaches `end`,
// since a structural character is either punctuation or a scalar after white
// space.
bool parse_float(const char* p, const char* end, float* out) noexcept {
  const auto at = [](const char* c) { return static_cast<uint8_t>(*c); };
  const char* s = p;
  const bool negative = *s == '-';
  if (negative) ++s;
  const char* const first_digit = s;
  if (!digit(at(s))) return false;
  // Every digit goes into the mantissa (which wraps past 19 digits; then
  // the value is converted from the text instead).
  uint64_t mantissa = 0;
  if (*s == '0') {
    ++s;
  } else {
    do mantissa = mantissa * 10 + static_cast<unsigned>(*s++ - '0');
    while (digit(at(s)));
  }
  int digits = static_cast<int>(s - first_digit);
  int exponent = 0;
  const char* fraction_end = s;
  if (*s == '.') {
    const char* const fraction = ++s;
    if (!digit(at(s))) return false;
    do mantissa = mantissa * 10 + static_cast<unsigned>(*s++ - '0');
    while (digit(at(s)));
    digits += static_cast<int>(s - fraction);
    exponent = -static_cast<int>(s - fraction);
    fraction_end = s;
  }
  if ((*s | 0x20) == 'e') {
    ++s;
    bool negative_exponent = false;
    if (*s == '+' || *s == '-') negative_exponent = *s++ == '-';
    if (!digit(at(s))) return false;
    int written = 0;
    do {
      if (written < 100000) written = written * 10 + (*s - '0');
      ++s;
    } while (digit(at(s)));
    exponent += negative_exponent ? -written : written;
  }
  if (s != end) {
    if (!blank(at(s))) return false;
    end = s;  // white space up to the next structural character
  }

  bool nonzero;  // a digit before the exponent is not 0
  double number;
  if (digits <= 19) {
    nonzero = mantissa != 0;
    if (mantissa == 0) {
      number = negative ? -0.0 : 0.0;  // whatever the exponent
    } else if (mantissa <= (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
      // One exact operand times or over an exact power of ten: one rounding.
      number = static_cast<double>(mantissa);
      number =
          exponent < 0 ? number / EXACT_POWERS_OF_TEN[-exponent] : number * EXACT_POWERS_OF_TEN[exponent];
      if (negative) number = -number;
    } else if (std::from_chars(p, end, number).ec != std::errc()) {
      return false;
    }
  } else {
    nonzero = false;
    for (const char* c = first_digit; c != fraction_end; ++c) nonzero |= *c != '0' && *c != '.';
    if (std::from_chars(p, end, number).ec != std::errc()) return false;
  }
  if (!(std::fabs(number) <= static_cast<double>(FLT_MAX))) return false;
  const auto single = static_cast<float>(number);
  if (single == 0.0f && nonzero) return false;
  *out = single;
  return true;
}

// A plain buffer of cells that grows by doubling, without clearing.
class CELL_BUFFER {
 public:
  CELL* data() noexcept { return m_cells.get(); }
  std::size_t size() const noexcept { return m_size; }
  void clear() noexcept { m_size = 0; }
  // Makes room for `more` cells past the end; answers the first of them.
  CELL* grow(std::size_t more) {
    if (m_size + more > m_capacity) {
      std::size_t capacity = std::max<std::size_t>(m_capacity * 2, 1024);
      while (capacity < m_size + more) capacity *= 2;
      std::unique_ptr<CELL[]> cells(new CELL[capacity]);
      if (m_size != 0) std::memcpy(cells.get(), m_cells.get(), m_size * sizeof(CELL));
      m_cells = std::move(cells);
      m_capacity = capacity;
    }
    CELL* first = m_cells.get() + m_size;
    m_size += more;
    return first;
  }
  void reserve(std::size_t cells) {
    if (cells > m_capacity) {
      const std::size_t size = m_size;
      grow(cells - m_size);
      m_size = size;
    }
  }
  // Empties the buffer, releasing its memory when it holds more than `keep`
  // cells (after an unusually large load).
  void clear_and_trim(std::size_t keep) {
    m_size = 0;
    if (m_capacity > keep) {
      m_cells.reset();
      m_capacity = 0;
    }
  }

 private:
  std::unique_ptr<CELL[]> m_cells;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Provisional keys of names new in a load: PROVISIONAL - (index of the
// name), all below -1, so never a real key.
constexpr int32_t PROVISIONAL = -2;

// The names this thread has met, with their registry keys, valid while the
// registry's name epoch stays `epoch`.
//
// Lookups are what the loader waits for most (the cache is touched at random
// while the input streams through the caches), so a slot is 16 bytes (hash,
// key, length, offset) and a miss on a slot costs no visit to the names'
// bytes, which lie in one arena.
//
// The arena keeps the names in order of first appearance, each as an entry
// (key, length, bytes). A data set loaded again meets its names in much the
// same order, so the name after a given one is often the entry after it:
// predicted() checks that entry, reading the arena front to back, without a
// hash or a slot (see FAST_BUILDER::name_key).
class NAME_CACHE {
 public:
  // Forgets every name when the registry's epoch has moved on.
  void check_epoch(uint64_t current) {
    if (current == m_epoch && !m_slots.empty()) return;
    m_names.clear();
    m_bytes.clear();
    m_slots.assign(1024, SLOT{});
    m_epoch = current;
  }
  uint64_t epoch() const noexcept { return m_epoch; }

  // Starts fetching the slot where a name of hash `hash` would be.
  void prefetch(uint32_t hash) const noexcept { __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]); }

  // The key of the name [data, data + length) with name_hash `hash`: the
  // registry's, or a provisional one for a name met for the first time
  // (added then).
  // `*next` receives the arena offset of the entry after the name's.
  int32_t key_of(const char* data, uint32_t length, uint32_t hash, uint32_t* next) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const SLOT& slot = m_slots[i];
      if (slot.length == 0) {
        const int32_t key = add(i, data, length, hash);
        *next = static_cast<uint32_t>(m_bytes.size());
        return key;
      }
      if (slot.hash == hash && slot.length == length && same_bytes(bytes_of(slot), data, length)) {
        *next = slot.offset + ENTRY_HEADER + length;
        return slot.key;
      }
    }
  }

  // Whether the arena entry at offset `at` holds the name [data, data +
  // length); if so its key goes to `*key` and the offset of the entry after
  // it to `*next`. Any offset is safe to ask about: one past the arena
  // answers false, and entries are only ever reached from the arena's start
  // or from a slot, so `at` is always an entry's start or the end.
  bool predicted(uint32_t at, const char* data, uint32_t length, int32_t* key,
                 uint32_t* next) const noexcept {
    if (std::size_t{at} + ENTRY_HEADER > m_bytes.size()) return false;
    const char* entry = m_bytes.data() + at;
    uint32_t entry_length;
    std::memcpy(&entry_length, entry + sizeof(int32_t), sizeof entry_length);
    if (entry_length != length || !same_bytes(entry + ENTRY_HEADER, data, length)) return false;
    std::memcpy(key, entry, sizeof(int32_t));
    *next = at + ENTRY_HEADER + length;
    return true;
  }

  std::size_t size() const noexcept { return m_names.size(); }
  std::string_view name(std::size_t index) const noexcept {
    return std::string_view(m_bytes.data() + m_names[index].offset + ENTRY_HEADER, m_names[index].length);
  }
  uint32_t hash(std::size_t index) const noexcept { return m_names[index].hash; }
  int32_t key(std::size_t index) const noexcept { return m_names[index].key; }
  void set_key(std::size_t index, int32_t key) noexcept {
    NAME& name = m_names[index];
    name.key = key;
    std::memcpy(m_bytes.data() + name.offset, &key, sizeof key);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = name.hash & mask;; i = (i + 1) & mask) {
      SLOT& slot = m_slots[i];
      if (slot.hash == name.hash && slot.length == name.length &&
          same_bytes(bytes_of(slot), m_bytes.data() + name.offset + ENTRY_HEADER, name.length)) {
        slot.key = key;
        return;
      }
    }
  }

  // Forgets the names from `first` on (new names of a load that gave up).
  void truncate(std::size_t first) {
    if (first >= m_names.size()) return;
    m_bytes.resize(m_names[first].offset);
    m_names.resize(first);
    std::fill(m_slots.begin(), m_slots.end(), SLOT{});
    rehash_all();
  }

 private:
  // An arena entry: the key (int32), the length (uint32), the bytes.
  static constexpr uint32_t ENTRY_HEADER = 8;

  struct SLOT {
    uint32_t hash = 0;
    int32_t key = 0;
    uint32_t length = 0;  // 0: free (names are never empty)
    uint32_t offset = 0;  // of the entry in the arena
  };
  struct NAME {
    uint32_t offset;  // of the entry in the arena
    uint32_t length;
    uint32_t hash;
    int32_t key;  // the registry key; provisional until interned
  };

  const char* bytes_of(const SLOT& slot) const noexcept {
    return m_bytes.data() + slot.offset + ENTRY_HEADER;
  }

  void place(std::size_t i, const NAME& name) noexcept {
    SLOT& slot = m_slots[i];
    slot.hash = name.hash;
    slot.key = name.key;
    slot.length = name.length;
    slot.offset = name.offset;
  }

  int32_t add(std::size_t slot, const char* data, uint32_t length, uint32_t hash) {
    const auto index = static_cast<uint32_t>(m_names.size());
    const int32_t key = PROVISIONAL - static_cast<int32_t>(index);
    m_names.push_back(NAME{static_cast<uint32_t>(m_bytes.size()), length, hash, key});
    char header[ENTRY_HEADER];
    std::memcpy(header, &key, sizeof key);
    std::memcpy(header + sizeof key, &length, sizeof length);
    m_bytes.insert(m_bytes.end(), header, header + ENTRY_HEADER);
    m_bytes.insert(m_bytes.end(), data, data + length);
    place(slot, m_names.back());
    if (8 * m_names.size() > 7 * m_slots.size()) {
      m_slots.assign(m_slots.size() * 2, SLOT{});
      rehash_all();
    }
    return key;
  }
  void rehash_all() {
    const std::size_t mask = m_slots.size() - 1;
    for (const NAME& name : m_names) {
      std::size_t i = name.hash & mask;
      while (m_slots[i].length != 0) i = (i + 1) & mask;
      place(i, name);
    }
  }

  std::vector<NAME> m_names;  // in order of first appearance
  std::vector<char> m_bytes;  // every name's entry, back to back
  std::vector<SLOT> m_slots;  // open addressing, load factor <= 0.75
  uint64_t m_epoch = ~uint64_t{0};
};

// A member name read ahead of the builder.
struct AHEAD {
  uint32_t at;  // its opening quote's structural index
  uint32_t length;
  uint32_t hash;
  const char* name;
};
// Predicted names in a row after which reading ahead stops (the next names
// are most likely predicted too: no hash or slot needed), and the cap of
// the count.
constexpr uint32_t TRUST_SKIPS_AHEAD = 8;
constexpr uint32_t TRUST_MAX = 16;
// How far ahead (in structurals: four per member with a scalar value), and
// how many are kept, by index / 4.
constexpr uint32_t AHEAD_DISTANCE = 16;
constexpr uint32_t AHEAD_SLOTS = 16;

struct FRAME {
  uint32_t start;  // first pending entry of the object's members
  uint32_t slot;   // the pending entry of the object itself
};

// Scratch space of one thread's fast path, reused by every load on it.
struct FAST_SCRATCH {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1;
  CELL_BUFFER out;
  CELL_BUFFER pending;
  FRAME frames[FAST_MAX_DEPTH + 1];  // the open objects, the root first
  std::vector<RANGE> ranges;         // blocks closed after the first new name (keys to resolve)
  std::vector<WIDE> wide;            // their wide branches (tables to fill once keys are final)
  std::string unescaped;             // names and texts with escapes, unescaped (stable during a load)
  std::size_t unescaped_used = 0;
  NAME_CACHE names;
  // For the batch of new names.
  std::vector<std::string_view> new_names;
  std::vector<uint32_t> new_hashes;
  std::vector<int32_t> new_keys;

  bool prepare_stage1(std::size_t size) {
    if (stage1 != nullptr && stage1->capacity() >= size) return true;
    stage1.reset();
    std::unique_ptr<simdjson::internal::dom_parser_implementation> fresh;
    const std::size_t capacity = std::max<std::size_t>(size, 4096);
    if (simdjson::get_active_implementation()->create_dom_parser_implementation(capacity, FAST_MAX_DEPTH + 1,
                                                                                fresh) != simdjson::SUCCESS) {
      return false;
    }
    stage1 = std::move(fresh);
    return true;
  }
};

thread_local FAST_SCRATCH t_fast;

class FAST_BUILDER {
 public:
  FAST_BUILDER(FAST_SCRATCH& scratch, std::string_view input) : m_s(scratch), m_input(input) {}

  // The tree, or null when the fast path leaves the input to the On-Demand
  // builder. `retry` is set when the registry's epoch moved during the load.
  std::unique_ptr<UTN_MICRO_TNODES_DAG> run(const std::string& source, bool* retry) {
    *retry = false;
    m_s.names.check_epoch(name_epoch());
    m_names_at_start = m_s.names.size();
    if (!build()) {
      m_s.names.truncate(m_names_at_start);
      return nullptr;
    }
    return finish(source, retry);
  }

 private:
  bool build() {
    if (m_input.size() >= 0xFFFFFFF0u) return false;  // offsets of the structural index are 32-bit
    if (!m_s.prepare_stage1(m_input.size())) return false;
    const auto* in = reinterpret_cast<const uint8_t*>(m_input.data());
    if (m_s.stage1->stage1(in, m_input.size(), simdjson::stage1_mode::regular) != simdjson::SUCCESS)
      return false;
    const uint32_t n = m_s.stage1->n_structural_indexes;
    const uint32_t* idx = m_s.stage1->structural_indexes.get();
    if (n < 2 || in[idx[0]] != '{') return false;

    m_s.out.clear();
    m_s.pending.clear();
    m_s.ranges.clear();
    m_s.wide.clear();
    m_s.unescaped_used = 0;
    // Every member takes at least three structurals (name, colon, value).
    m_s.pending.reserve(n / 3 + 2);
    m_s.out.reserve(n / 3 + 16);
    CELL* pending = m_s.pending.data();
    std::size_t np = 0;
    pending[np++] = CELL{UTN_MICRO_TNODES_INVALID, 0, 0, 0};
    FRAME* const frames = m_s.frames;
    uint32_t depth = 0;  // open objects less one: frames[depth] is the innermost
    frames[0] = FRAME{1, 0};

    // Member names read ahead, by structural index (`at`; 0 is never a name).
    AHEAD ahead[AHEAD_SLOTS] = {};

    uint32_t i = 1;
    // At the top of the loop idx[i] follows an opening brace or a comma.
    for (;;) {
      if (in[idx[i]] == '}') {
        // An empty object (after '{' only; a '}' after a comma is refused below).
        if (in[idx[i - 1]] != '{') return false;
      } else {
        // A member: name, colon, value, then a comma or a closing brace.
        if (i + 3 >= n || in[idx[i]] != '"' || in[idx[i + 1]] != ':') return false;
        const char* name;
        uint32_t length;
        uint32_t hash = 0;
        bool hashed = false;
        const AHEAD& memo = ahead[(i >> 2) & (AHEAD_SLOTS - 1)];
        if (memo.at == i) {
          name = memo.name;
          length = memo.length;
          hash = memo.hash;
          hashed = true;
        } else {
          name = m_input.data() + idx[i] + 1;
          const char* name_end = quote_or_backslash(name);
          length = static_cast<uint32_t>(name_end - name);
          if (*name_end != '"' && !unescape(&name, &length)) return false;
          if (length == 0) return false;  // an empty name
        }
        const int32_t key = name_key(name, length, hash, hashed);
        // Reads ahead (unless a long run of names was predicted): the
        // structural AHEAD_DISTANCE further on is, for members with scalar
        // values, the name of a member a few places later. When it is a
        // name, its hash is kept and its cache slot fetched, so that the
        // lookup finds it in the cache.
        if (const uint32_t p = i + AHEAD_DISTANCE;
            m_trust < TRUST_SKIPS_AHEAD && p + 1 < n && in[idx[p]] == '"' && in[idx[p + 1]] == ':') {
          const char* next = m_input.data() + idx[p] + 1;
          const char* next_end = quote_or_backslash(next);
          if (*next_end == '"' && next_end != next) {
            AHEAD& entry = ahead[(p >> 2) & (AHEAD_SLOTS - 1)];
            entry.at = p;
            entry.name = next;
            entry.length = static_cast<uint32_t>(next_end - next);
            entry.hash = name_hash(next, entry.length);
            m_s.names.prefetch(entry.hash);
          }
        }
        const uint32_t at = idx[i + 2];
        const uint8_t c = in[at];
        const std::size_t slot = np++;
        pending[slot].key = key;
        ++m_members;

        if (c == '{') {
          if (depth + 1 >= FAST_MAX_DEPTH) return false;
          frames[++depth] = FRAME{static_cast<uint32_t>(np), static_cast<uint32_t>(slot)};
          i += 3;
          continue;  // its first member (or its closing brace) is next
        }
        if (c == '"') {
          if (!add_text(slot, at)) return false;
        } else if (c == '-' || digit(c)) {
          float value;
          if (!parse_float(m_input.data() + at, m_input.data() + idx[i + 3], &value)) return false;
          int32_t bits;
          std::memcpy(&bits, &value, sizeof bits);
          pending[slot].meta = make_meta(CELL_FLOAT, 0);
          pending[slot].a = bits;
          pending[slot].b = 0;
        } else {
          return false;  // arrays, literals, anything else
        }
        i += 3;
      }
      // idx[i] ends a value: a comma goes on with the next member, closing
      // braces close objects until a comma follows.
      for (;;) {
        const uint8_t c = in[idx[i]];
        if (c == ',') {
          if (++i >= n || in[idx[i]] != '"') return false;
          break;
        }
        if (c != '}') return false;
        const FRAME frame = frames[depth];
        if (!close_object(frame, np)) return false;
        np = frame.start;
        if (depth-- == 0) {
          // The root closed: nothing may follow.
          if (i + 1 != n) return false;
          m_root = m_s.out.size();
          m_nodes = m_members + 1;
          CELL* root = m_s.out.grow(1);
          *root = relative_cell(m_s.pending.data()[0], m_root);
          return true;
        }
        if (++i >= n) return false;
      }
    }
  }

  // The key of a member name. First the prediction: the name is the entry
  // that followed the previous name in the cache's arena (as when a data
  // set is loaded again: the wide tables of a device database are). While
  // predictions hold, every name is checked that way, without a hash or a
  // slot; after a miss, one name in PREDICTION_RETRY tries it again, so
  // input in another order pays little for it. Otherwise the hash lookup.
  int32_t name_key(const char* name, uint32_t length, uint32_t hash, bool hashed) {
    constexpr uint32_t PREDICTION_RETRY = 16;
    int32_t key;
    if (m_trust != 0 || --m_retry == 0) {
      if (m_s.names.predicted(m_next_entry, name, length, &key, &m_next_entry)) {
        if (m_trust < TRUST_MAX) ++m_trust;
        return key;
      }
      m_trust = 0;
      m_retry = PREDICTION_RETRY;
    }
    if (!hashed) hash = name_hash(name, length);
    return m_s.names.key_of(name, length, hash, &m_next_entry);
  }

  // Unescapes the name or text at *data (the bytes after its opening quote)
  // into stable scratch space; false for a bad escape.
  bool unescape(const char** data, uint32_t* length) {
    std::string& buffer = m_s.unescaped;
    if (buffer.size() < m_input.size() + simdjson::SIMDJSON_PADDING) {
      // Sized once per load for the whole input, so earlier pieces never move.
      if (m_s.unescaped_used != 0) return false;
      buffer.resize(m_input.size() + simdjson::SIMDJSON_PADDING);
    }
    auto* dst = reinterpret_cast<uint8_t*>(&buffer[m_s.unescaped_used]);
    const uint8_t* end = m_s.stage1->parse_string(reinterpret_cast<const uint8_t*>(*data), dst);
    if (end == nullptr) return false;
    *data = reinterpret_cast<const char*>(dst);
    *length = static_cast<uint32_t>(end - dst);
    m_s.unescaped_used += *length;
    return true;
  }

  // Sets pending[slot] to the text whose opening quote is at `open`.
  bool add_text(std::size_t slot, uint32_t open) {
    const char* text = m_input.data() + open + 1;
    const char* end = quote_or_backslash(text);
    uint32_t length = static_cast<uint32_t>(end - text);
    if (*end != '"' && !unescape(&text, &length)) return false;
    if (length > CELL_MAX_COUNT) return false;
    CELL& cell = m_s.pending.data()[slot];
    cell.meta = make_meta(CELL_TEXT, length);
    cell.b = 0;
    if (length == 0) {
      cell.a = 0;
      return true;
    }
    const std::size_t cells = cells_for_bytes(std::size_t{length} + 1);
    const std::size_t at = m_s.out.size();
    if (at + cells > FAST_MAX_CELLS) return false;
    CELL* first = m_s.out.grow(cells);
    first[cells - 1] = CELL{0, 0, 0, 0};
    std::memcpy(first, text, length);
    cell.a = static_cast<int32_t>(at);
    return true;
  }

  // Moves the members of the innermost open object (pending from its start
  // to `np`) to the output as one block, checks them for duplicates, and
  // makes the object's pending entry its branch cell.
  bool close_object(const FRAME frame, std::size_t np) {
    const std::size_t count = np - frame.start;
    const std::size_t at = m_s.out.size();
    const std::size_t table_cells = hash_table_cells(count);
    if (count > CELL_MAX_COUNT || at + count + table_cells + 1 > FAST_MAX_CELLS) return false;
    CELL* block = m_s.out.grow(count + table_cells);
    const CELL* members = m_s.pending.data() + frame.start;
    bool provisional = false;
    for (std::size_t k = 0; k < count; ++k) {
      block[k] = relative_cell(members[k], at + k);
      provisional |= members[k].key < UTN_MICRO_TNODES_INVALID;
    }
    if (provisional) m_s.ranges.push_back(RANGE{static_cast<uint32_t>(at), static_cast<uint32_t>(count)});
    int32_t table = 0;
    if (table_cells == 0) {
      // Small objects: every pair (a name has one key, provisional or not).
      for (std::size_t k = 1; k < count; ++k) {
        for (std::size_t j = 0; j < k; ++j) {
          if (block[j].key == block[k].key) return false;  // a duplicate member
        }
      }
    } else {
      table = static_cast<int32_t>(at + count);
      // Filling the table finds duplicates too; with provisional keys it is
      // filled again once they are final.
      if (!fill_hash_table(block + count, table_cells, block, static_cast<uint32_t>(count))) return false;
      if (provisional) {
        m_s.wide.push_back(
            WIDE{static_cast<uint32_t>(table), static_cast<uint32_t>(at), static_cast<uint32_t>(count)});
      }
    }
    CELL& self = m_s.pending.data()[frame.slot];
    self.meta = make_meta(CELL_BRANCH, static_cast<uint32_t>(count));
    self.a = count != 0 ? static_cast<int32_t>(at) : 0;
    // A wide branch's b is its table's slot mask; the table follows the children.
    self.b = table != 0 ? static_cast<int32_t>(hash_slot_mask(static_cast<uint32_t>(count))) : 0;
    return true;
  }

  std::unique_ptr<UTN_MICRO_TNODES_DAG> finish(const std::string& source, bool* retry) {
    NAME_CACHE& names = m_s.names;
    const std::size_t first_new = m_names_at_start;
    const std::size_t new_count = names.size() - first_new;
    m_s.new_names.resize(new_count);
    m_s.new_hashes.resize(new_count);
    m_s.new_keys.resize(new_count);
    for (std::size_t k = 0; k < new_count; ++k) {
      m_s.new_names[k] = names.name(first_new + k);
      m_s.new_hashes[k] = names.hash(first_new + k);
    }
    // One acquisition of the registry lock, also when every name is known:
    // the keys the cache gave are confirmed at the registry's current epoch.
    if (!intern_batch_at_epoch(names.epoch(), m_s.new_names.data(), m_s.new_hashes.data(), new_count,
                               m_s.new_keys.data())) {
      names.truncate(first_new);
      *retry = true;
      return nullptr;
    }
    for (std::size_t k = 0; k < new_count; ++k) names.set_key(first_new + k, m_s.new_keys[k]);
    CELL* out = m_s.out.data();
    for (const RANGE& range : m_s.ranges) {
      CELL* cell = out + range.first;
      for (uint32_t k = 0; k < range.count; ++k) {
        if (cell[k].key < UTN_MICRO_TNODES_INVALID) {
          cell[k].key = names.key(static_cast<std::size_t>(PROVISIONAL - cell[k].key));
        }
      }
    }
    for (const WIDE& wide : m_s.wide) {
      fill_hash_table(out + wide.table, hash_table_cells(wide.count), out + wide.first, wide.count);
    }

    const std::size_t size = m_s.out.size();
    std::unique_ptr<CELL[]> cells(new CELL[size]);
    std::memcpy(static_cast<void*>(cells.get()), out, size * sizeof(CELL));
    // Scratch of an unusually large load is not kept for the thread's life.
    constexpr std::size_t KEEP_CELLS = std::size_t{1} << 22;  // 64 MiB
    m_s.out.clear_and_trim(KEEP_CELLS);
    m_s.pending.clear_and_trim(KEEP_CELLS);
    if (m_s.unescaped.size() > KEEP_CELLS * sizeof(CELL)) std::string().swap(m_s.unescaped);
    return std::make_unique<UTN_MICRO_TNODES_DAG>(std::move(cells), size, m_root, m_nodes, source);
  }

  FAST_SCRATCH& m_s;
  std::string_view m_input;
  std::size_t m_names_at_start = 0;
  std::size_t m_root = 0;
  std::size_t m_members = 0;  // nodes but the root
  std::size_t m_nodes = 0;
  // The name prediction (name_key): the arena offset of the entry expected
  // next, hits in a row (capped), and names until the next try after a miss.
  uint32_t m_next_entry = ~uint32_t{0};
  uint32_t m_trust = 0;
  uint32_t m_retry = 1;
};

}  // namespace

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_fast(std::string_view json, const std::string& source) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool retry = false;
    FAST_BUILDER builder(t_fast, json);
    std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = builder.run(source, &retry);
    if (tree != nullptr || !retry) return tree;
  }
  return nullptr;
}

}  // namespace utn_detail
