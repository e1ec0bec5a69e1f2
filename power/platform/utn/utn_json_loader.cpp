// Building trees from JSON (see utn_json_loader.h): build_tree, and the
// On-Demand builder it falls back to when the fast path
// (utn_json_fast_path.cpp) leaves an input to it.
//
// The On-Demand builder walks the document depth-first with simdjson's On-Demand API.
// Each member gets an entry on one pending stack when it starts, so the
// members of an open object lie together above the object's own entry. When
// the object closes they are copied as one contiguous block to the output
// array, their absolute build-time indices turned into offsets relative to
// each cell, and the object's entry becomes its branch cell. The root cell is
// emitted last. Member names are first numbered per load (a small
// local table, which also detects duplicate members), then interned in the
// registry under one lock, and the keys of the node cells rewritten; the hash
// tables of wide branches are filled last, from the final keys.
//
// All scratch space is per thread and reused, so a load makes no allocation
// per node.
#include "power/platform/utn/utn_json_loader.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "power/platform/utn/utn_cells.h"
#include "power/platform/utn/utn_key_registry.h"

namespace utn_detail {
namespace {

namespace od = simdjson::ondemand;

static_assert(JSON_PADDING >= simdjson::SIMDJSON_PADDING, "padding must cover simdjson's");

// Deeper documents are rejected rather than risking the stack.
constexpr uint32_t MAX_DEPTH = 256;
// Offsets between cells are int32.
constexpr std::size_t MAX_CELLS = 0x7FFFFFF0u;

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_right(std::string_view text) noexcept {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// strerror_r comes in a GNU flavour (answers the text) and a POSIX one
// (fills the buffer); these pick the text from either.
[[maybe_unused]] const char* strerror_pick(int status, const char* buffer) {
  return status == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* strerror_pick(const char* text, const char*) { return text; }

std::string errno_text(int error) {
  char buffer[256] = {};
  return strerror_pick(strerror_r(error, buffer, sizeof buffer), buffer);
}

// Offset of the first byte that breaks UTF-8, or the text's size.
std::size_t first_invalid_utf8(std::string_view text) noexcept {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    unsigned low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + extra >= n) return i;
    if (s[i + 1] < low || s[i + 1] > high) return i;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
    }
    i += extra + 1;
  }
  return n;
}

// Whether `token` is a JSON number by the grammar, and whether its digits
// before the exponent hold anything but zeros.
bool json_number_grammar(std::string_view token, bool* nonzero) noexcept {
  std::size_t i = 0;
  const std::size_t n = token.size();
  auto digit = [&](std::size_t k) { return k < n && token[k] >= '0' && token[k] <= '9'; };
  *nonzero = false;
  if (i < n && token[i] == '-') ++i;
  if (!digit(i)) return false;
  if (token[i] == '0') {
    ++i;
  } else {
    while (digit(i)) *nonzero |= token[i++] != '0';
  }
  if (i < n && token[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) *nonzero |= token[i++] != '0';
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

struct PENDING {
  CELL cell;             // key: local name index; a, b: absolute indices while building
  uint32_t saved_stamp;  // the name's stamp before this member claimed it
  uint32_t name_at;      // offsets of the member's name and value in the input (origins)
  uint32_t value_at;
};

// An offset that no origin has (UTN_ORIGINS::npos in the record).
constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;

// Scratch space of one thread, reused by every load on it.
struct SCRATCH {
  od::parser parser;
  std::vector<CELL> out;
  std::vector<PENDING> pending;
  std::vector<RANGE> ranges;  // blocks of node cells (all but the root)
  std::vector<WIDE> wide;     // branches that get a hash table

  // Names of the current load, numbered from 0 in order of appearance.
  struct SLOT {
    uint32_t generation;  // the slot is in use when this equals `generation`
    uint32_t hash;
    uint32_t index;
  };
  std::vector<std::string_view> names;
  std::vector<uint32_t> hashes;
  std::vector<uint32_t> stamps;  // serial of the innermost open object holding the name
  std::vector<int32_t> ids;
  std::vector<SLOT> table;
  uint32_t generation = 0;
  std::vector<uint32_t> origins;  // two per cell of `out` (name, value), when recorded

  void start(std::size_t input_size) {
    out.clear();
    origins.clear();
    pending.clear();
    ranges.clear();
    wide.clear();
    names.clear();
    hashes.clear();
    stamps.clear();
    if (++generation == 0) {  // wrapped: forget every slot for real
      for (SLOT& slot : table) slot.generation = 0;
      generation = 1;
    }
    out.reserve(input_size / 16 + 16);
  }

  uint32_t local_name(std::string_view name) {
    const uint32_t hash = name_hash(name.data(), name.size());
    if (2 * (names.size() + 1) > table.size()) grow_table();
    const std::size_t mask = table.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      SLOT& slot = table[i];
      if (slot.generation != generation) {
        const auto index = static_cast<uint32_t>(names.size());
        slot = SLOT{generation, hash, index};
        names.push_back(name);
        hashes.push_back(hash);
        stamps.push_back(0);
        return index;
      }
      if (slot.hash == hash && names[slot.index] == name) return slot.index;
    }
  }

  void grow_table() {
    std::vector<SLOT> fresh(std::max<std::size_t>(256, table.size() * 2), SLOT{0, 0, 0});
    const std::size_t mask = fresh.size() - 1;
    for (uint32_t index = 0; index < names.size(); ++index) {
      std::size_t i = hashes[index] & mask;
      while (fresh[i].generation == generation) i = (i + 1) & mask;
      fresh[i] = SLOT{generation, hashes[index], index};
    }
    table.swap(fresh);
  }
};

thread_local SCRATCH t_scratch;

// Input, source name and error reporting shared by the readers of JSON text.
class JSON_READER {
 protected:
  JSON_READER(std::string_view input, const std::string& source) : m_input(input), m_source(source) {}

  // Offset of the first byte that is not white space (the size when none).
  std::size_t first_content() const noexcept {
    std::size_t first = 0;
    while (first < m_input.size() && is_blank(m_input[first])) ++first;
    return first;
  }

  bool iterate(od::parser& parser) {
    const simdjson::error_code err = parser
                                         .iterate(simdjson::padded_string_view(m_input.data(), m_input.size(),
                                                                               m_input.size() + JSON_PADDING))
                                         .get(m_doc);
    if (err) return fail_json(err, nullptr);
    m_doc_ready = true;
    return true;
  }

  // Checks that nothing follows the top-level value.
  bool at_end() {
    const char* rest = nullptr;
    if (m_doc.current_location().get(rest) == simdjson::SUCCESS) {
      return fail_at(rest, "trailing content after the top-level object");
    }
    return true;
  }

  // The name of the member `field`, and where it starts (its opening quote).
  bool member_name(od::field& field, std::string_view* name, const char** where) {
    // Fast path: a name without escapes is used in place in the input.
    const char* raw = field.key().raw();
    *where = raw - 1;
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '"') {
      *name = std::string_view(raw, static_cast<std::size_t>(end - raw));
    } else if (const simdjson::error_code err = field.unescaped_key().get(*name)) {
      return fail_json(err, raw - 1);
    }
    if (name->empty()) return fail_at(raw - 1, "empty member name");
    return true;
  }

  const char* value_location(od::value& value) noexcept { return value.raw_json_token().data(); }

  static std::string top_level_fault(char first) {
    switch (first) {
      case '[':
        return "the top level is an array, not an object";
      case '"':
        return "the top level is a string, not an object";
      case 't':
      case 'f':
        return "the top level is a boolean, not an object";
      case 'n':
        return "the top level is null, not an object";
      default:
        if (first == '-' || (first >= '0' && first <= '9')) return "the top level is a number, not an object";
        return "not valid JSON (a JSON object is expected)";
    }
  }

  bool fail_at(std::size_t offset, const std::string& cause) {
    const UTN_ORIGINS::POSITION where = text_position(m_input, offset);
    m_error.path = m_source;
    m_error.line = where.line;
    m_error.column = where.column;
    m_error.cause = cause;
    m_error.fault = UTN_LOAD_FAULT::TEXT;
    return false;
  }
  bool fail_at(const char* where, const std::string& cause) {
    const char* begin = m_input.data();
    const std::size_t offset = where != nullptr && where >= begin && where <= begin + m_input.size()
                                   ? static_cast<std::size_t>(where - begin)
                                   : end_of_content();
    return fail_at(offset, cause);
  }

  // Just after the last byte that is not white space: where a truncated
  // input misses its continuation.
  std::size_t end_of_content() const noexcept {
    std::size_t end = m_input.size();
    while (end > 0 && is_blank(m_input[end - 1])) --end;
    return end;
  }

  // A failure reported by simdjson. Truncation, unbalanced brackets, trailing
  // content and bad UTF-8 are located by a scan of our own, as simdjson
  // reports them without a usable position.
  bool fail_json(simdjson::error_code err, const char* where) {
    if (err == simdjson::UTF8_ERROR) return fail_at(first_invalid_utf8(m_input), "invalid UTF-8");
    const bool located = err == simdjson::NUMBER_ERROR || err == simdjson::STRING_ERROR;
    if (!located && structure_fault()) return false;
    if (where == nullptr && m_doc_ready) {
      const char* location = nullptr;
      if (m_doc.current_location().get(location) == simdjson::SUCCESS) where = location;
    }
    switch (err) {
      case simdjson::NUMBER_ERROR:
        return fail_at(where, "invalid number");
      case simdjson::STRING_ERROR:
        return fail_at(where, "invalid string (bad escape or control character)");
      case simdjson::UNCLOSED_STRING:
        return fail_at(where, "unclosed string");
      case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        return fail_at(end_of_content(), "unexpected end of input");
      case simdjson::DEPTH_ERROR:
        return fail_at(where, "objects nested too deeply");
      case simdjson::CAPACITY:
        return fail_at(std::size_t{0}, "input too large");
      case simdjson::UNESCAPED_CHARS:
        return fail_at(first_control_in_string(), "unescaped control character in a string");
      case simdjson::TAPE_ERROR:
        return fail_at(where, "not valid JSON (missing or superfluous comma, colon, brace or quote)");
      default:
        return fail_at(where, std::string("not valid JSON (") + simdjson::error_message(err) + ")");
    }
  }

  // Offset of the first control byte inside a string (the end when none).
  std::size_t first_control_in_string() const noexcept {
    bool in_string = false;
    for (std::size_t i = 0; i < m_input.size(); ++i) {
      const char c = m_input[i];
      if (in_string && static_cast<unsigned char>(c) < 0x20) return i;
      if (c == '"') {
        in_string = !in_string;
      } else if (in_string && c == '\\') {
        ++i;
      }
    }
    return end_of_content();
  }

  // Scans the brackets and strings of the input; on a fault found (unclosed
  // string, missing close, stray close, content after the top-level object)
  // records it and answers true.
  bool structure_fault() {
    const std::string_view in = m_input;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < in.size()) {
      const char c = in[i];
      if (c == '"') {
        const std::size_t open = i++;
        while (i < in.size() && in[i] != '"') i += in[i] == '\\' ? 2 : 1;
        if (i >= in.size()) {
          fail_at(open, "unclosed string");
          return true;
        }
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) {
          fail_at(i, std::string("unexpected '") + c + "'");
          return true;
        }
        if (--depth == 0) {
          std::size_t next = i + 1;
          while (next < in.size() && is_blank(in[next])) ++next;
          if (next < in.size()) {
            fail_at(next, "trailing content after the top-level object");
            return true;
          }
          return false;
        }
      }
      ++i;
    }
    if (depth != 0) {
      fail_at(end_of_content(), "unexpected end of input");
      return true;
    }
    return false;
  }

  std::string_view m_input;
  const std::string& m_source;
  od::document m_doc;
  bool m_doc_ready = false;  // m_doc iterates the input (current_location is usable)
  UTN_LOAD_ERROR m_error;
};

class BUILDER : JSON_READER {
 public:
  // With `origins`, records where every node came from.
  BUILDER(SCRATCH& scratch, std::string_view input, const std::string& source, UTN_ORIGINS* origins)
      : JSON_READER(input, source), m_s(scratch), m_origins(origins) {}

  std::unique_ptr<UTN_MICRO_TNODES_DAG> run(UTN_LOAD_ERROR* error) {
    if (!build()) {
      *error = m_error;
      return nullptr;
    }
    return finish();
  }

 private:
  bool build() {
    const std::size_t first = first_content();
    if (first == m_input.size()) return fail_at(std::size_t{0}, "empty input (a JSON object is expected)");
    if (m_input[first] != '{') return fail_at(first, top_level_fault(m_input[first]));
    m_s.start(m_input.size());
    if (!iterate(m_s.parser)) return false;
    od::object root;
    if (const simdjson::error_code err = m_doc.get_object().get(root)) return fail_json(err, nullptr);
    // The root's entry heads the pending stack; its members follow it.
    const auto brace = static_cast<uint32_t>(first);
    m_s.pending.push_back(PENDING{CELL{UTN_MICRO_TNODES_INVALID, 0, 0, 0}, 0, brace, brace});
    if (!parse_object(root, m_input.data() + first, 1, 0)) return false;
    if (!at_end()) return false;
    m_root = m_s.out.size();
    m_s.out.push_back(relative_cell(m_s.pending[0].cell, m_root));
    if (m_origins != nullptr) {
      m_s.origins.resize(2 * m_s.out.size(), NO_OFFSET);
      m_s.origins[2 * m_root] = brace;
      m_s.origins[2 * m_root + 1] = brace;
    }
    return true;
  }

  // Parses the members of `object`, whose own entry is pending[slot]; on
  // success that entry is the object's cell (a and b absolute).
  //
  // A member's entry is pushed before its value is parsed and filled in
  // place, so a cell is never assembled elsewhere and copied.
  bool parse_object(od::object& object, const char* where, uint32_t depth, std::size_t slot) {
    if (depth > MAX_DEPTH) return fail_at(where, "objects nested deeper than 256 levels");
    const std::size_t start = m_s.pending.size();
    const uint32_t serial = ++m_serial;
    for (auto member : object) {
      od::field field;
      simdjson::error_code err = std::move(member).get(field);
      if (err) return fail_json(err, nullptr);

      std::string_view name;
      const char* name_at = nullptr;
      if (!member_name(field, &name, &name_at)) return false;
      const uint32_t local = m_s.local_name(name);
      if (m_s.stamps[local] == serial)
        return fail_at(name_at, "duplicate member \"" + std::string(name) + "\"");
      const std::size_t member_slot = m_s.pending.size();
      od::value& value = field.value();
      m_s.pending.push_back(PENDING{CELL{static_cast<int32_t>(local), 0, 0, 0}, m_s.stamps[local],
                                    offset_of(name_at), offset_of(value_location(value))});
      m_s.stamps[local] = serial;
      if (!parse_value(value, depth, member_slot)) return false;
    }
    return close_object(start, slot);
  }

  uint32_t offset_of(const char* where) const noexcept {
    return static_cast<uint32_t>(where - m_input.data());
  }

  // Sets the cell of pending[slot] (but its key) from `value`.
  void set_cell(std::size_t slot, uint32_t meta, int32_t a, int32_t b) noexcept {
    CELL& cell = m_s.pending[slot].cell;
    cell.meta = meta;
    cell.a = a;
    cell.b = b;
  }

  bool parse_value(od::value& value, uint32_t depth, std::size_t slot) {
    od::json_type type;
    simdjson::error_code err = value.type().get(type);
    if (err) return fail_json(err, value_location(value));
    switch (type) {
      case od::json_type::object: {
        const char* where = value_location(value);
        od::object child;
        if ((err = value.get_object().get(child))) return fail_json(err, where);
        return parse_object(child, where, depth + 1, slot);
      }
      case od::json_type::number:
        return parse_number(value, slot);
      case od::json_type::string: {
        const char* where = value_location(value);
        std::string_view text;
        if ((err = value.get_string().get(text))) return fail_json(err, where);
        return add_text(text, where, slot);
      }
      case od::json_type::array:
        return fail_at(value_location(value), "array is not allowed");
      case od::json_type::boolean:
      case od::json_type::null: {
        const std::string_view token = trim_right(value.raw_json_token());
        if (token == "true" || token == "false" || token == "null") {
          return fail_at(token.data(), std::string(token) + " is not allowed");
        }
        return fail_at(token.data(), "not valid JSON (unknown literal)");
      }
    }
    return fail_at(value_location(value), "not valid JSON");
  }

  bool parse_number(od::value& value, std::size_t slot) {
    const std::string_view token = trim_right(value.raw_json_token());
    bool nonzero = false;
    const bool grammatical = json_number_grammar(token, &nonzero);
    // The value comes from the token, by from_chars (correctly rounded):
    // simdjson's On-Demand conversion of the versions before 3.6.3 gets long
    // fractions with a zero integer part wrong (0.95000000000000000000 gives
    // 0.0277) and refuses zero with a long exponent (0E<60 digits>). The call
    // still moves the document past the number; its answer is not used.
    double number = 0;
    [[maybe_unused]] const simdjson::error_code unused = value.get_double().get(number);
    if (!grammatical) return fail_at(token.data(), "invalid number " + std::string(token));
    const std::from_chars_result converted =
        std::from_chars(token.data(), token.data() + token.size(), number);
    if (converted.ec != std::errc() || converted.ptr != token.data() + token.size()) {
      // Beyond the range of a double.
      return fail_at(token.data(), "number " + std::string(token) + " does not fit a float");
    }
    const auto single = static_cast<float>(number);
    if (!(std::fabs(number) <= static_cast<double>(FLT_MAX)) || (single == 0.0f && nonzero)) {
      return fail_at(token.data(), "number " + std::string(token) + " does not fit a float");
    }
    int32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    set_cell(slot, make_meta(CELL_FLOAT, 0), bits, 0);
    return true;
  }

  bool add_text(std::string_view text, const char* where, std::size_t slot) {
    if (text.size() > CELL_MAX_COUNT) return fail_at(where, "text longer than 1 GiB");
    const uint32_t meta = make_meta(CELL_TEXT, static_cast<uint32_t>(text.size()));
    if (text.empty()) {
      set_cell(slot, meta, 0, 0);
      return true;
    }
    std::vector<CELL>& out = m_s.out;
    const std::size_t at = out.size();
    const std::size_t cells = cells_for_bytes(text.size() + 1);
    if (at + cells > MAX_CELLS) return fail_at(where, "data set too large");
    out.resize(at + cells, CELL{0, 0, 0, 0});
    std::memcpy(reinterpret_cast<char*>(out.data() + at), text.data(), text.size());
    set_cell(slot, meta, static_cast<int32_t>(at), 0);
    return true;
  }

  // Moves the members pending from `start` to the output as one block and
  // makes pending[slot] the object's branch cell.
  bool close_object(std::size_t start, std::size_t slot) {
    std::vector<PENDING>& pending = m_s.pending;
    std::vector<CELL>& out = m_s.out;
    const std::size_t count = pending.size() - start;
    const std::size_t at = out.size();
    const std::size_t table_cells = hash_table_cells(count);
    if (count > CELL_MAX_COUNT || at + count + table_cells + 1 > MAX_CELLS) {
      return fail_at(m_input.size(), "data set too large");
    }
    out.resize(at + count);
    if (m_origins != nullptr) m_s.origins.resize(2 * (at + count), NO_OFFSET);
    for (std::size_t i = 0; i < count; ++i) {
      const PENDING& entry = pending[start + i];
      out[at + i] = relative_cell(entry.cell, at + i);
      m_s.stamps[static_cast<std::size_t>(entry.cell.key)] = entry.saved_stamp;
      if (m_origins != nullptr) {
        m_s.origins[2 * (at + i)] = entry.name_at;
        m_s.origins[2 * (at + i) + 1] = entry.value_at;
      }
    }
    pending.resize(start);
    if (count != 0) m_s.ranges.push_back(RANGE{static_cast<uint32_t>(at), static_cast<uint32_t>(count)});
    int32_t table = 0;
    if (table_cells != 0) {
      table = static_cast<int32_t>(out.size());
      // All bits set: every slot empty.
      out.resize(out.size() + table_cells, CELL{-1, 0xFFFFFFFFu, -1, -1});
      m_s.wide.push_back(
          WIDE{static_cast<uint32_t>(table), static_cast<uint32_t>(at), static_cast<uint32_t>(count)});
    }
    // A wide branch's b is its table's slot mask; the table follows the children.
    set_cell(slot, make_meta(CELL_BRANCH, static_cast<uint32_t>(count)),
             count != 0 ? static_cast<int32_t>(at) : 0,
             table != 0 ? static_cast<int32_t>(hash_slot_mask(static_cast<uint32_t>(count))) : 0);
    return true;
  }

  std::unique_ptr<UTN_MICRO_TNODES_DAG> finish() {
    std::vector<CELL>& out = m_s.out;
    m_s.ids.resize(m_s.names.size());
    intern_batch(m_s.names.data(), m_s.hashes.data(), m_s.names.size(), m_s.ids.data());
    for (const RANGE& range : m_s.ranges) {
      CELL* cell = out.data() + range.first;
      for (uint32_t i = 0; i < range.count; ++i) cell[i].key = m_s.ids[static_cast<std::size_t>(cell[i].key)];
    }
    // Distinct names got distinct keys, so no table finds a duplicate.
    for (const WIDE& wide : m_s.wide) {
      fill_hash_table(out.data() + wide.table, hash_table_cells(wide.count), out.data() + wide.first,
                      wide.count);
    }
    std::unique_ptr<CELL[]> cells(new CELL[out.size()]);
    std::memcpy(cells.get(), out.data(), out.size() * sizeof(CELL));
    auto tree = std::make_unique<UTN_MICRO_TNODES_DAG>(std::move(cells), out.size(), m_root, m_source);
    if (m_origins != nullptr) {
      m_s.origins.resize(2 * out.size(), NO_OFFSET);
      ORIGINS_ACCESS::fill(m_origins, m_input, m_source, &m_s.origins, *tree);
    }
    return tree;
  }

  SCRATCH& m_s;
  UTN_ORIGINS* m_origins;
  uint32_t m_serial = 0;
  std::size_t m_root = 0;
};

// Reads a keys.json text: one object whose members pin names to integers.
class PIN_READER : JSON_READER {
 public:
  PIN_READER(std::string_view input, const std::string& source) : JSON_READER(input, source) {}

  bool run(std::vector<KEY_PIN>* pins, UTN_LOAD_ERROR* error) {
    if (!read(pins)) {
      *error = m_error;
      return false;
    }
    return true;
  }

 private:
  bool read(std::vector<KEY_PIN>* pins) {
    const std::size_t first = first_content();
    if (first == m_input.size()) return fail_at(std::size_t{0}, "empty input (a JSON object is expected)");
    if (m_input[first] != '{') return fail_at(first, top_level_fault(m_input[first]));
    if (!iterate(t_scratch.parser)) return false;
    od::object object;
    if (const simdjson::error_code err = m_doc.get_object().get(object)) return fail_json(err, nullptr);
    for (auto member : object) {
      od::field field;
      if (const simdjson::error_code err = std::move(member).get(field)) return fail_json(err, nullptr);
      std::string_view name;
      const char* name_at = nullptr;
      if (!member_name(field, &name, &name_at)) return false;
      od::value& value = field.value();
      const char* value_at = value_location(value);
      od::json_type type;
      if (const simdjson::error_code err = value.type().get(type)) return fail_json(err, value_at);
      const std::string_view token = trim_right(value.raw_json_token());
      bool digits = type == od::json_type::number && !token.empty();
      for (std::size_t i = 0; digits && i < token.size(); ++i) {
        digits = (token[i] >= '0' && token[i] <= '9') || (i == 0 && token[i] == '-' && token.size() > 1);
      }
      if (!digits)
        return fail_at(value_at, "pin \"" + std::string(name) + "\": the number must be an integer");
      int64_t number = -1;
      if (value.get_int64().get(number) != simdjson::SUCCESS || number < UTN_FIRST_PINNED_KEY ||
          number >= UTN_FIRST_INTERNED_KEY) {
        return fail_at(value_at, "pin \"" + std::string(name) + "\": " + std::string(token) +
                                     " is outside [" + std::to_string(UTN_FIRST_PINNED_KEY) + ", " +
                                     std::to_string(UTN_FIRST_INTERNED_KEY) + ")");
      }
      const UTN_ORIGINS::POSITION where =
          text_position(m_input, static_cast<std::size_t>(name_at - m_input.data()));
      pins->push_back(KEY_PIN{std::string(name), static_cast<int32_t>(number), where.line, where.column});
    }
    return at_end();
  }
};

}  // namespace

UTN_ORIGINS::POSITION text_position(std::string_view text, std::size_t offset) noexcept {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* const begin = text.data();
  const char* const end = begin + offset;
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
    ++p;
    ++line;
    line_start = static_cast<std::size_t>(p - begin);
  }
  return UTN_ORIGINS::POSITION{static_cast<int>(line), static_cast<int>(offset - line_start + 1)};
}

namespace {

std::atomic<std::size_t> g_max_file_bytes{UTN_DEFAULT_MAX_FILE_BYTES};

bool file_fault(UTN_LOAD_ERROR* error, const std::string& path, UTN_LOAD_FAULT fault, std::string cause) {
  error->path = path;
  error->line = 0;
  error->column = 0;
  error->cause = std::move(cause);
  error->fault = fault;
  return false;
}

// Closes a descriptor on every way out.
struct FILE_DESCRIPTOR {
  int fd;
  ~FILE_DESCRIPTOR() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool read_padded_file(const std::string& path, std::string* contents, UTN_LOAD_ERROR* error) {
  // O_NONBLOCK: a FIFO or device in place of a file must not block the open;
  // it is refused below as not a regular file. Regular files ignore the flag.
  const FILE_DESCRIPTOR file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    const int fault = errno;
    // Only a missing file (or folder on the way) is absent; every other
    // fault is one, with the system's cause.
    return file_fault(error, path, fault == ENOENT ? UTN_LOAD_FAULT::NOT_FOUND : UTN_LOAD_FAULT::CANNOT_OPEN,
                      errno_text(fault));
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0)
    return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, errno_text(errno));
  if (S_ISDIR(info.st_mode)) return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, errno_text(EISDIR));
  if (!S_ISREG(info.st_mode))
    return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, "not a regular file");
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::size_t limit = utn_get_max_file_bytes();
  if (size > limit) {
    return file_fault(error, path, UTN_LOAD_FAULT::TOO_LARGE,
                      "the file has " + std::to_string(size) + " bytes, more than the limit of " +
                          std::to_string(limit) + " (utn_set_max_file_bytes raises it)");
  }
  contents->clear();
  contents->reserve(size + JSON_PADDING);
  contents->resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(file.fd, &(*contents)[done], size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return file_fault(error, path, UTN_LOAD_FAULT::CANNOT_READ, errno_text(errno));
    if (got == 0) break;  // the file shrank while we read it
    done += static_cast<std::size_t>(got);
  }
  contents->resize(done);
  return true;
}

bool read_padded_file(const std::string& path, std::string* contents, std::string* error, bool* not_found) {
  UTN_LOAD_ERROR fault;
  const bool read = read_padded_file(path, contents, &fault);
  if (not_found != nullptr) *not_found = !read && fault.fault == UTN_LOAD_FAULT::NOT_FOUND;
  if (!read) *error = fault.text();
  return read;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_on_demand(std::string_view json, const std::string& source,
                                                           UTN_LOAD_ERROR* error) {
  BUILDER builder(t_scratch, json, source, nullptr);
  return builder.run(error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_on_demand(std::string_view json, const std::string& source,
                                                           std::string* error) {
  UTN_LOAD_ERROR fault;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = build_tree_on_demand(json, source, &fault);
  if (!tree) *error = fault.text();
  return tree;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_LOAD_ERROR* error) {
  if (std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = build_tree_fast(json, source)) return tree;
  return build_tree_on_demand(json, source, error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 std::string* error) {
  UTN_LOAD_ERROR fault;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = build_tree(json, source, &fault);
  if (!tree) *error = fault.text();
  return tree;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree_with_origins(std::string_view json,
                                                              const std::string& source, UTN_ORIGINS* origins,
                                                              UTN_LOAD_ERROR* error) {
  origins->clear();
  BUILDER builder(t_scratch, json, source, origins);
  return builder.run(error);
}

bool parse_key_pins(std::string_view json, const std::string& source, std::vector<KEY_PIN>* pins,
                    UTN_LOAD_ERROR* error) {
  PIN_READER reader(json, source);
  return reader.run(pins, error);
}

void ORIGINS_ACCESS::fill(UTN_ORIGINS* origins, std::string_view text, const std::string& path,
                          std::vector<uint32_t>* offsets, const UTN_MICRO_TNODES_DAG& tree) {
  std::vector<uint32_t> line_starts{0};
  for (const char *p = text.data(), *end = text.data() + text.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
    ++p;
    line_starts.push_back(static_cast<uint32_t>(p - text.data()));
  }
  std::string kept_path = path;
  // Nothing below allocates: the record changes all at once.
  const std::size_t cells = tree.get_memory_bytes() / sizeof(CELL);
  const UTN_DAG_NODE root = tree.get_root();
  origins->m_first_cell = root ? root.cell() - (cells - 1) : nullptr;
  origins->m_offsets.swap(*offsets);
  origins->m_line_starts.swap(line_starts);
  origins->m_path.swap(kept_path);
  origins->m_text_size = text.size();
}

}  // namespace utn_detail

std::size_t utn_get_max_file_bytes() noexcept {
  return utn_detail::g_max_file_bytes.load(std::memory_order_relaxed);
}

std::size_t utn_set_max_file_bytes(std::size_t bytes) noexcept {
  return utn_detail::g_max_file_bytes.exchange(std::min(bytes, UTN_MAX_FILE_BYTES_CEILING),
                                               std::memory_order_relaxed);
}

UTN_LOAD_EXCEPTION::UTN_LOAD_EXCEPTION(UTN_LOAD_ERROR error)
    : std::runtime_error(error.text()), m_error(std::move(error)) {}

UTN_LOAD_EXCEPTION::~UTN_LOAD_EXCEPTION() = default;

std::string UTN_LOAD_ERROR::text() const {
  if (line > 0) return path + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + cause;
  switch (fault) {
    case UTN_LOAD_FAULT::NOT_FOUND:
    case UTN_LOAD_FAULT::CANNOT_OPEN:
      return "cannot open " + path + ": " + cause;
    case UTN_LOAD_FAULT::CANNOT_READ:
      return "cannot read " + path + ": " + cause;
    default:
      return path + ": " + cause;
  }
}

std::size_t UTN_ORIGINS::index_of(UTN_DAG_NODE node) const noexcept {
  if (!node || m_first_cell == nullptr) return npos;
  const utn_detail::CELL* cell = node.cell();
  const std::size_t cells = m_offsets.size() / 2;
  if (cell < m_first_cell || cell >= m_first_cell + cells) return npos;
  return static_cast<std::size_t>(cell - m_first_cell);
}

std::size_t UTN_ORIGINS::name_offset(UTN_DAG_NODE node) const noexcept {
  const std::size_t index = index_of(node);
  if (index == npos || m_offsets[2 * index] == utn_detail::NO_OFFSET) return npos;
  return m_offsets[2 * index];
}

std::size_t UTN_ORIGINS::value_offset(UTN_DAG_NODE node) const noexcept {
  const std::size_t index = index_of(node);
  if (index == npos || m_offsets[2 * index + 1] == utn_detail::NO_OFFSET) return npos;
  return m_offsets[2 * index + 1];
}

UTN_ORIGINS::POSITION UTN_ORIGINS::position(std::size_t offset) const noexcept {
  if (offset == npos || m_line_starts.empty()) return POSITION{};
  if (offset > m_text_size) offset = m_text_size;
  // The last line start at or before the offset.
  const auto after = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), offset);
  const std::size_t line = static_cast<std::size_t>(after - m_line_starts.begin());
  return POSITION{static_cast<int>(line), static_cast<int>(offset - m_line_starts[line - 1] + 1)};
}

void UTN_ORIGINS::clear() noexcept {
  m_path.clear();
  m_first_cell = nullptr;
  m_offsets.clear();
  m_line_starts.clear();
  m_text_size = 0;
}

namespace {

// `json` copied with the padding the builders read past its end.
std::string padded_copy(std::string_view json) {
  std::string padded;
  padded.reserve(json.size() + utn_detail::JSON_PADDING);
  padded.assign(json.data(), json.size());
  return padded;
}

const std::string TEXT_SOURCE = "<json text>";

// A text too large for 32-bit offsets is refused before it is copied.
bool text_fits(std::string_view json, UTN_LOAD_ERROR* error) {
  if (json.size() <= UTN_MAX_FILE_BYTES_CEILING) return true;
  return utn_detail::file_fault(error, TEXT_SOURCE, UTN_LOAD_FAULT::TOO_LARGE,
                                "the text has " + std::to_string(json.size()) + " bytes, more than " +
                                    std::to_string(UTN_MAX_FILE_BYTES_CEILING));
}

}  // namespace

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, UTN_LOAD_ERROR& error) {
  std::string contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) return nullptr;
  return utn_detail::build_tree(std::string_view(contents.data(), contents.size()), path, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file(const std::string& path, std::string* error,
                                                         bool* not_found) {
  UTN_LOAD_ERROR fault;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_load_json_file(path, fault);
  if (not_found != nullptr) *not_found = !tree && fault.fault == UTN_LOAD_FAULT::NOT_FOUND;
  if (!tree) *error = fault.text();
  return tree;
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_load_json_file_with_origins(const std::string& path,
                                                                      UTN_ORIGINS& origins,
                                                                      UTN_LOAD_ERROR& error) {
  origins.clear();
  std::string contents;
  if (!utn_detail::read_padded_file(path, &contents, &error)) return nullptr;
  return utn_detail::build_tree_with_origins(std::string_view(contents.data(), contents.size()), path,
                                             &origins, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json, UTN_LOAD_ERROR& error) {
  if (!text_fits(json, &error)) return nullptr;
  const std::string padded = padded_copy(json);
  return utn_detail::build_tree(padded, TEXT_SOURCE, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json_with_origins(std::string_view json,
                                                                     UTN_ORIGINS& origins,
                                                                     UTN_LOAD_ERROR& error) {
  origins.clear();
  if (!text_fits(json, &error)) return nullptr;
  const std::string padded = padded_copy(json);
  return utn_detail::build_tree_with_origins(padded, TEXT_SOURCE, &origins, &error);
}

std::unique_ptr<UTN_MICRO_TNODES_DAG> utn_dag_from_json(std::string_view json) {
  UTN_LOAD_ERROR error;
  std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = utn_dag_from_json(json, error);
  if (!tree) throw std::invalid_argument(error.text());
  return tree;
}
