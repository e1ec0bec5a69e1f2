// The builder's walker over simdjson's structural index (see
// utn_json_builder_core.h). The only file of the project that uses
// simdjson's internal API (dom_parser_implementation and its structural
// index), which simdjson keeps private and changes between
// releases: the build compiles it only against the exact version it was
// written for (power/platform/CMakeLists.txt), and loads through the
// public On-Demand API otherwise. Measured on category data, the structural
// walk builds trees about twice as fast as the On-Demand one.
//
// simdjson's stage 1 (picked at run time for the CPU, or by
// SIMDJSON_FORCE_IMPLEMENTATION) validates UTF-8, finds every string's
// extent, rejects unescaped control characters and unclosed strings, and
// lists the position of every structural character and of the first byte of
// every scalar. This walker reads the JSON grammar off that list and hands
// each member to the builder's core, which applies every rule of the store.
// On any fault it gives up without a word, having interned nothing, and the
// On-Demand walker takes the input and words the fault.
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "power/platform/utn/utn_json_builder.h"
#include "power/platform/utn/utn_json_builder_core.h"

static_assert(
    simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0 &&
        simdjson::SIMDJSON_VERSION_REVISION == 1,
    "the structural walker is written for simdjson 3.0.1 only (configure with PDEV_SIMDJSON_INTERNALS=OFF)");

namespace utn_detail {
namespace {

// A thread keeps its stage-1 parser between loads while the last load
// touched at most this many bytes of it. The parser's
// capacity is reserved address space; only what a load writes is memory
// (four bytes per structural character), so a parser sized for a large
// file costs little until a load fills it.
constexpr std::size_t KEEP_TOUCHED_BYTES = std::size_t{16} << 20;

inline bool digit(uint8_t c) noexcept { return static_cast<uint8_t>(c - '0') < 10; }

// The structural walker's own scratch: the stage-1 parser.
struct STRUCTURAL_SCRATCH {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1;
  std::size_t touched = 0;  // bytes the last load wrote into the parser

  bool prepare(std::size_t size) {
    if (stage1 != nullptr && stage1->capacity() >= size) return true;
    stage1.reset();
    std::unique_ptr<simdjson::internal::dom_parser_implementation> fresh;
    const std::size_t capacity = std::max<std::size_t>(size, 4096);
    const simdjson::error_code err = simdjson::get_active_implementation()->create_dom_parser_implementation(
        capacity, MAX_DEPTH + 1, fresh);
    if (err == simdjson::MEMALLOC) throw std::bad_alloc();
    if (err != simdjson::SUCCESS) return false;
    stage1 = std::move(fresh);
    return true;
  }

  void trim() noexcept {
    touched = stage1 != nullptr ? std::size_t{stage1->n_structural_indexes} * sizeof(uint32_t) : 0;
    if (touched > KEEP_TOUCHED_BYTES) {
      stage1.reset();
      touched = 0;
    }
  }
};

thread_local STRUCTURAL_SCRATCH t_structural;

struct TRIM_ON_EXIT {
  ~TRIM_ON_EXIT() { t_structural.trim(); }
};

// A member name read ahead of the walk.
struct AHEAD {
  uint32_t at;  // its opening quote's structural index (0 is never a name)
  uint32_t length;
  uint32_t hash;
  const char* name;
};
// How far ahead (in structurals: four per member with a scalar value), and
// how many are kept, by index / 4.
constexpr uint32_t AHEAD_DISTANCE = 16;
constexpr uint32_t AHEAD_SLOTS = 16;

struct FRAME {
  uint32_t start;  // first pending entry of the object's members
  uint32_t slot;   // the pending entry of the object itself
};

class STRUCTURAL_WALKER : public BUILD_CORE {
 public:
  using BUILD_CORE::BUILD_CORE;

  // Walks the whole text into the core; false when it leaves the input to
  // the On-Demand walker.
  bool walk() {
    const std::string_view text = input();
    if (text.size() >= 0xFFFFFFF0u) return false;  // offsets of the structural index are 32-bit
    STRUCTURAL_SCRATCH& s = t_structural;
    if (!s.prepare(text.size())) return false;
    const auto* in = reinterpret_cast<const uint8_t*>(text.data());
    const simdjson::error_code staged = s.stage1->stage1(in, text.size(), simdjson::stage1_mode::regular);
    if (staged == simdjson::MEMALLOC) throw std::bad_alloc();
    if (staged != simdjson::SUCCESS) return false;
    const uint32_t n = s.stage1->n_structural_indexes;
    const uint32_t* idx = s.stage1->structural_indexes.get();
    if (n < 2 || in[idx[0]] != '{') return false;

    start(idx[0]);
    FRAME frames[MAX_DEPTH + 1];
    uint32_t top = 0;  // frames[top] is the innermost open object; its members are at depth top + 1
    frames[0] = FRAME{static_cast<uint32_t>(open_members()), 0};

    // Member names read ahead, by structural index.
    AHEAD ahead[AHEAD_SLOTS] = {};

    uint32_t i = 1;
    // At the top of the loop idx[i] follows an opening brace or a comma.
    for (;;) {
      if (in[idx[i]] == '}') {
        // An empty object (after '{' only; a '}' after a comma is refused).
        if (in[idx[i - 1]] != '{') return false;
      } else {
        // A member: name, colon, value, then a comma or a closing brace.
        if (i + 3 >= n || in[idx[i]] != '"' || in[idx[i + 1]] != ':') return false;
        const char* raw = text.data() + idx[i] + 1;
        std::string_view name;
        bool escaped = false;
        uint32_t hash = 0;
        const AHEAD& read = ahead[(i >> 2) & (AHEAD_SLOTS - 1)];
        if (read.at == i) {
          name = std::string_view(read.name, read.length);
          hash = read.hash;
        } else {
          const char* end = quote_or_backslash(raw);
          name = std::string_view(raw, static_cast<std::size_t>(end - raw));
          escaped = *end != '"';
          if (escaped && !unescape(raw, &name)) return false;
        }
        if (!check_name(name, raw, escaped)) return false;
        // Unless names are being predicted, the name AHEAD_DISTANCE
        // structurals on (for members with scalar values, a member a few
        // places later) is hashed now and its slot fetched, so that its
        // lookup finds the slot in the cache.
        if (const uint32_t p = i + AHEAD_DISTANCE;
            !predicting() && p + 1 < n && in[idx[p]] == '"' && in[idx[p + 1]] == ':') {
          const char* next = text.data() + idx[p] + 1;
          const char* next_end = quote_or_backslash(next);
          if (*next_end == '"' && next_end != next) {
            AHEAD& entry = ahead[(p >> 2) & (AHEAD_SLOTS - 1)];
            entry.at = p;
            entry.name = next;
            entry.length = static_cast<uint32_t>(next_end - next);
            entry.hash = name_hash(next, entry.length);
            prefetch_name(entry.hash);
          }
        }
        const uint32_t depth = top + 1;
        const uint32_t at = idx[i + 2];
        const std::size_t slot = add_member(name, idx[i], at, depth, hash);
        const uint8_t c = in[at];
        if (c == '{') {
          if (!enter(depth + 1, text.data() + at)) return false;
          frames[++top] = FRAME{static_cast<uint32_t>(open_members()), static_cast<uint32_t>(slot)};
          i += 3;
          continue;  // its first member (or its closing brace) is next
        }
        if (c == '"') {
          const char* value = text.data() + at + 1;
          const char* value_end = quote_or_backslash(value);
          std::string_view content(value, static_cast<std::size_t>(value_end - value));
          const bool value_escaped = *value_end != '"';
          if (value_escaped && !unescape(value, &content)) return false;
          if (!set_text(slot, content, text.data() + at, value_escaped)) return false;
        } else if (c == '-' || digit(c)) {
          // The token runs to the next structural, less the white space before it.
          std::size_t token_end = idx[i + 3];
          while (token_end > at && is_blank(text[token_end - 1])) --token_end;
          if (!set_number(slot, text.substr(at, token_end - at), depth)) return false;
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
        if (!close_object(frames[top].start, frames[top].slot)) return false;
        if (top-- == 0) {
          // The root closed: nothing may follow.
          if (i + 1 != n) return false;
          end_root();
          return true;
        }
        if (++i >= n) return false;
      }
    }
  }
};

}  // namespace

bool structural_walker_available() noexcept { return true; }

bool build_tree_structurally(std::string_view json, const std::string& source, UTN_ORIGINS* origins,
                             std::unique_ptr<UTN_MICRO_TNODES_DAG>* tree) {
  if (origins != nullptr) origins->clear();
  BUILD_SCRATCH& scratch = build_scratch();
  const TRIM_SCRATCH_ON_EXIT trim{scratch};
  const TRIM_ON_EXIT trim_stage1;
  for (;;) {
    STRUCTURAL_WALKER walker(scratch, json, source, origins != nullptr, false, false);
    if (!walker.walk()) return false;
    // The structural index is done with: a large one, or one of a load
    // that interns names (the registry grows as the tree is finished), is
    // freed first, so that the two are not held at once.
    if (walker.new_name_count() != 0) {
      t_structural.stage1.reset();
    } else {
      t_structural.trim();
    }
    bool retry = false;
    *tree = walker.finish(origins, &retry);
    if (!retry) return true;
  }
}

std::size_t structural_scratch_bytes() noexcept { return t_structural.touched; }

}  // namespace utn_detail
