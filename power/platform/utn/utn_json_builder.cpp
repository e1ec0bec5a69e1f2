// The tree builder's entry points (see utn_json_builder.h) and its walk of
// the text over simdjson's public On-Demand API (the core it feeds:
// utn_json_builder_core.h).
//
// simdjson's internal API (its structural index, walked directly) was
// measured against this walk on the benchmark's category data: 1.19 to
// 1.22 times as fast, on the same core, too little to bind the store to an
// API that simdjson keeps private and changes between releases.
#include "power/platform/utn/utn_json_builder.h"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "power/platform/utn/utn_json_builder_core.h"
#include "power/platform/utn/utn_json_rules.h"

namespace utn_detail {
namespace {

namespace od = simdjson::ondemand;

static_assert(JSON_PADDING >= simdjson::SIMDJSON_PADDING, "padding must cover simdjson's");

// A thread keeps its parser between loads while the last load wrote at
// most this many bytes into it. The parser's capacity is reserved address
// space; what a load writes is its structural index, four bytes per
// structural character, about four of them per member (the store does its
// own unescaping, so simdjson's string buffer stays untouched).
constexpr std::size_t KEEP_TOUCHED_BYTES = std::size_t{16} << 20;
constexpr std::size_t INDEX_BYTES_PER_MEMBER = 16;

thread_local od::parser t_parser;
// What the last load wrote into the parser, by the estimate above.
thread_local std::size_t t_parser_touched = 0;

// simdjson picks its kernel on the first use of the active implementation,
// in functions that must not throw, allocating as it does so: picked while
// the library loads (asking its name is a use), out of memory there cannot
// end the process in the middle of a load.
[[maybe_unused]] const std::string g_kernel(simdjson::get_active_implementation()->name());

std::string_view trim_right(std::string_view text) noexcept {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Frees a large parser on every way out of a load.
struct TRIM_PARSER_ON_EXIT {
  ~TRIM_PARSER_ON_EXIT() {
    if (t_parser_touched > KEEP_TOUCHED_BYTES) {
      t_parser = od::parser();
      t_parser_touched = 0;
    }
  }
};

class ON_DEMAND_WALKER : public BUILD_CORE {
 public:
  using BUILD_CORE::BUILD_CORE;

  // Walks the whole text into the core; false with the fault in error().
  bool walk() {
    const std::string_view text = input();
    std::size_t first = 0;
    while (first < text.size() && is_blank(text[first])) ++first;
    if (first == text.size()) return fail_at(std::size_t{0}, EMPTY_INPUT_CAUSE);
    if (starts_with_bom(text)) return fail_at(std::size_t{0}, BOM_CAUSE);
    if (text[first] != '{') return fail_at(first, top_level_cause(text[first]));
    start(first);
    const simdjson::error_code err =
        t_parser.iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + JSON_PADDING))
            .get(m_doc);
    if (err) return fail_json(err, nullptr);
    m_doc_ready = true;
    od::object root;
    if (const simdjson::error_code fault = m_doc.get_object().get(root)) return fail_json(fault, nullptr);
    const bool walked = walk_object(root, text.data() + first, 1, 0);
    t_parser_touched = member_count() * INDEX_BYTES_PER_MEMBER;
    if (!walked) return false;
    const char* rest = nullptr;
    if (m_doc.current_location().get(rest) == simdjson::SUCCESS) return fail_at(rest, TRAILING_CAUSE);
    end_root();
    return true;
  }

 private:
  uint32_t offset_of(const char* where) const noexcept {
    return static_cast<uint32_t>(where - input().data());
  }

  // Walks the members of `object` at `depth`, whose own entry is
  // pending[slot].
  bool walk_object(od::object& object, const char* where, uint32_t depth, std::size_t slot) {
    if (!enter(depth, where)) return false;
    const std::size_t start = open_members();
    for (auto member : object) {
      od::field field;
      if (const simdjson::error_code err = std::move(member).get(field)) return fail_json(err, nullptr);
      std::string_view name;
      const char* raw = field.key().raw();
      const char* end = quote_or_backslash(raw);
      const bool escaped = *end != '"';
      if (!escaped) {
        name = std::string_view(raw, static_cast<std::size_t>(end - raw));
      } else if (!unescape(raw, &name)) {
        return false;
      }
      if (!check_name(name, raw, escaped)) return false;
      od::value& value = field.value();
      const std::string_view token = value.raw_json_token();
      const std::size_t slot_of_member = add_member(name, offset_of(raw - 1), offset_of(token.data()), depth);
      if (!walk_value(value, token, depth, slot_of_member)) return false;
    }
    return close_object(start, slot);
  }

  // The value's kind is its first byte (simdjson's stage 1 has checked the
  // strings); an object is entered and a text consumed through simdjson,
  // and a number left unconsumed: the object's iteration skips it.
  bool walk_value(od::value& value, std::string_view token, uint32_t depth, std::size_t slot) {
    switch (token.front()) {
      case '{': {
        od::object child;
        if (const simdjson::error_code err = value.get_object().get(child))
          return fail_json(err, token.data());
        return walk_object(child, token.data(), depth + 1, slot);
      }
      case '"': {
        // Consumed through simdjson, so that it checks what follows the
        // text: an unconsumed value is skipped, and simdjson's skip takes a
        // text followed by ':' for a member name ("a": "b": {...} would
        // pass as a member "b" that it skips).
        od::raw_json_string consumed;
        if (const simdjson::error_code err = value.get_raw_json_string().get(consumed))
          return fail_json(err, token.data());
        const char* raw = token.data() + 1;
        // An empty text, common in device data (lists of names).
        if (*raw == '"') return set_empty_text(slot);
        const char* end = quote_or_backslash(raw);
        if (*end == '"') {
          // No escape: the text is used in place. With escapes the store
          // unescapes by its own rules, as simdjson's unescaping writes into
          // a buffer whose allocation it does not check.
          return set_text(slot, std::string_view(raw, static_cast<std::size_t>(end - raw)), token.data(),
                          false);
        }
        std::string_view text;
        if (!unescape(raw, &text)) return false;
        return set_text(slot, text, token.data(), true);
      }
      case '[':
        return fail_at(token.data(), ARRAY_CAUSE);
      case 't':
      case 'f':
      case 'n': {
        const std::string_view literal = trim_right(token);
        return fail_at(literal.data(), literal_cause(literal));
      }
      default:
        if (token.front() == '-' || (token.front() >= '0' && token.front() <= '9')) {
          return set_number(slot, trim_right(token), depth);
        }
        break;
    }
    // Anything else: simdjson says what is wrong.
    od::json_type type;
    if (const simdjson::error_code err = value.type().get(type)) return fail_json(err, token.data());
    return fail_at(token.data(), "not valid JSON");
  }

  // The word of letters (with a leading sign) at `where` in `text`, other
  // than true, false and null; empty when there is none.
  static std::string_view bare_word_at(std::string_view text, const char* where) {
    if (where == nullptr || where < text.data() || where >= text.data() + text.size()) return {};
    std::size_t start = static_cast<std::size_t>(where - text.data());
    std::size_t end = start;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (end >= text.size() || !letter(text[end])) return {};
    while (end < text.size() &&
           (letter(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '_'))
      ++end;
    const std::string_view word = text.substr(start, std::min<std::size_t>(end - start, 40));
    if (word == "true" || word == "false" || word == "null") return {};
    return word;
  }

  // A fault reported by simdjson. Truncation, unbalanced brackets, trailing
  // content and bad UTF-8 are placed by a scan of our own, as simdjson
  // reports them without a usable position; running out of memory is no
  // fault of the text.
  bool fail_json(simdjson::error_code err, const char* where) {
    const std::string_view text = input();
    if (err == simdjson::MEMALLOC) {
      t_parser = od::parser();
      throw std::bad_alloc();
    }
    if (err == simdjson::UTF8_ERROR) return fail_at(first_invalid_utf8(text), "invalid UTF-8");
    const bool located = err == simdjson::NUMBER_ERROR || err == simdjson::STRING_ERROR;
    TEXT_FAULT fault;
    if (!located && structure_fault(text, &fault)) return fail_at(fault.offset, fault.cause);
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
        return fail_at(end_of_content(text), END_OF_INPUT_CAUSE);
      case simdjson::DEPTH_ERROR:
        return fail_at(where, "objects nested too deeply");
      case simdjson::CAPACITY:
        return fail_at(std::size_t{0}, "input too large");
      case simdjson::UNESCAPED_CHARS: {
        const std::size_t control = first_control_in_string(text);
        return fail_at(control != std::string_view::npos ? control : end_of_content(text),
                       "unescaped control character in a string");
      }
      case simdjson::TAPE_ERROR: {
        // A bare word where a value belongs: NaN, Infinity or a text
        // without its quotes, which the generic cause would not name.
        const std::string_view word = bare_word_at(text, where);
        if (!word.empty()) {
          return fail_at(where, "'" + std::string(word) +
                                    "' is not valid JSON (a name or a text needs quotes; a number is written "
                                    "in digits, and NaN and Infinity have no JSON form)");
        }
        return fail_at(where, "not valid JSON (missing or superfluous comma, colon, brace or quote)");
      }
      default:
        return fail_at(where, std::string("not valid JSON (") + simdjson::error_message(err) + ")");
    }
  }

  od::document m_doc;
  bool m_doc_ready = false;  // m_doc iterates the input (current_location is usable)
};

}  // namespace

std::unique_ptr<UTN_MICRO_TNODES_DAG> build_tree(std::string_view json, const std::string& source,
                                                 UTN_ORIGINS* origins, UTN_LOAD_ERROR* error) {
  if (origins != nullptr) origins->clear();
  BUILD_SCRATCH& scratch = build_scratch();
  const TRIM_SCRATCH_ON_EXIT trim{scratch};
  const TRIM_PARSER_ON_EXIT trim_parser;
  // A load whose lookups a withdrawn pin made stale is done again (a
  // database open failing at the same time: rare, and never for long).
  // Member positions are kept only when origins are asked for: a fault
  // that needs one to be placed (a duplicate member) is found again by a
  // walk that keeps them.
  bool positions = false;
  for (;;) {
    ON_DEMAND_WALKER walker(scratch, json, source, origins != nullptr, positions, false);
    if (!walker.walk()) {
      if (walker.fault_needs_positions()) {
        positions = true;
        continue;
      }
      *error = walker.error();
      return nullptr;
    }
    // The parser (its structural index) is done with: a large one, or one of
    // a load that interns names (the registry grows as the tree is
    // finished), is freed first, so that the two are not held at once.
    if (walker.new_name_count() != 0 || t_parser_touched > KEEP_TOUCHED_BYTES) {
      t_parser = od::parser();
      t_parser_touched = 0;
    }
    bool retry = false;
    std::unique_ptr<UTN_MICRO_TNODES_DAG> tree = walker.finish(origins, &retry);
    if (!retry) return tree;
  }
}

bool read_table(std::string_view json, const std::string& source, std::vector<UTN_TABLE_MEMBER>* members,
                UTN_LOAD_ERROR* error) {
  BUILD_SCRATCH& scratch = build_scratch();
  const TRIM_SCRATCH_ON_EXIT trim{scratch};
  const TRIM_PARSER_ON_EXIT trim_parser;
  ON_DEMAND_WALKER walker(scratch, json, source, true, true, true);
  if (!walker.walk()) {
    *error = walker.error();
    return false;
  }
  walker.finish_table(members);
  return true;
}

std::size_t thread_known_name_count() noexcept { return build_scratch().names.size(); }

std::size_t thread_scratch_bytes() noexcept { return build_scratch().memory_bytes() + t_parser_touched; }

}  // namespace utn_detail
