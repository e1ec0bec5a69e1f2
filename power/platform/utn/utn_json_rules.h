// Every rule the store applies to JSON text, in one place (internal): the
// limits, white space, what a number is and which ones fit a float, what a
// name or a text may hold, and the words of each fault. The builder asks
// these while it builds a tree; the diagnosis functions below, which place
// a fault that simdjson reports without a position, ask the same rules.
//
// The mapping: an object is a branch whose members are its children in
// member order, the member name being the child's key name; a number is a
// float leaf; a string is a text leaf. Arrays, true, false, null, duplicate
// members, empty names, NUL characters in names or texts, numbers that do
// not round to a finite float (or round a non-zero number to zero), a
// byte-order mark, a top level that is not an object and anything after it
// are faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace utn_detail {

// Objects nest at most this deep (the top level is depth 1).
constexpr uint32_t MAX_DEPTH = 256;
// A tree has at most this many cells (offsets between cells are int32).
constexpr std::size_t MAX_CELLS = 0x7FFFFFF0u;
// A message quotes at most this many bytes of a name or token.
constexpr std::size_t MAX_QUOTED_BYTES = 80;

inline bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// --- numbers ---

enum class NUMBER_STATUS { OK, NOT_A_NUMBER, OUT_OF_RANGE };

// 10^-k as the nearest double, for k = 0 .. 10.
inline constexpr double NEGATIVE_POWERS_OF_TEN[] = {1e0,  1e-1, 1e-2, 1e-3, 1e-4, 1e-5,
                                                    1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

// Reads the JSON number `token` (exactly the token, no white space) as the
// float it rounds to (round to nearest, ties to even). NOT_A_NUMBER when
// the token breaks the JSON number grammar; OUT_OF_RANGE when it rounds
// beyond the largest float, or a non-zero number rounds to zero.
NUMBER_STATUS read_number_slowly(std::string_view token, float* value) noexcept;

// The same, with the common short numbers (at most 7 significant digits,
// at most 10 after the point, no exponent) read inline: their value m/10^k
// is computed as m times the double nearest 10^-k, then rounded to float.
// That gives the correctly rounded float: the double is within 2^-52 of
// m/10^k (relative), and m/10^k is never that close to a midpoint between
// two floats (it is at least 2^-48 away, relative, for m < 10^7, k <= 10,
// and never on one), so both round to the same float. A division would be
// as exact but costs several times as long.
inline NUMBER_STATUS read_number(std::string_view token, float* value) noexcept {
  const char* p = token.data();
  const char* const end = p + token.size();
  const bool negative = p != end && *p == '-';
  p += negative;
  if (p == end || static_cast<unsigned>(*p - '0') > 9 ||
      (*p == '0' && p + 1 != end && *(p + 1) >= '0' && *(p + 1) <= '9')) {
    return read_number_slowly(token, value);
  }
  uint32_t mantissa = 0;
  int digits = 0;
  int exponent = 0;
  for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p, ++digits)
      mantissa = mantissa * 10 + static_cast<uint32_t>(*p - '0');
    if (p == fraction) return NUMBER_STATUS::NOT_A_NUMBER;
    exponent = -static_cast<int>(p - fraction);
  }
  if (p != end || digits > 7) return read_number_slowly(token, value);  // an exponent, or long
  if (exponent < -10) return read_number_slowly(token, value);
  const auto number = static_cast<float>(static_cast<double>(mantissa) * NEGATIVE_POWERS_OF_TEN[-exponent]);
  *value = negative ? -number : number;
  return NUMBER_STATUS::OK;
}

// --- names and texts ---

// Offset, from `raw` (the bytes after a string's opening quote), of the
// first escape that stands for NUL (\u0000); the string must be closed.
std::size_t escaped_nul_offset(const char* raw) noexcept;

// Unescapes the string whose bytes start at `raw` (after its opening quote;
// the string must be closed and valid UTF-8) into `out`, which has room for
// as many bytes as the string has before its closing quote (unescaping
// never lengthens). Answers the length of the text, or npos for a bad
// escape: one JSON does not know, a \u without four hex digits, a surrogate
// that is not one of a pair (the text could not be UTF-8).
std::size_t unescape_string(const char* raw, char* out) noexcept;

// Whether the text starts with a UTF-8 byte-order mark.
inline bool starts_with_bom(std::string_view text) noexcept {
  return text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0;
}

// --- the words of faults ---

// `name` in double quotes for a message: quotes, backslashes and control
// bytes escaped, at most MAX_QUOTED_BYTES bytes of it, then "...".
std::string quoted(std::string_view name);
// A token for a message, shortened the same way, without quotes.
std::string shortened(std::string_view token);

std::string duplicate_member_cause(std::string_view name);
std::string invalid_number_cause(std::string_view token);
std::string number_range_cause(std::string_view token);
extern const char* const NUL_IN_NAME_CAUSE;
extern const char* const NUL_IN_TEXT_CAUSE;
extern const char* const EMPTY_NAME_CAUSE;
extern const char* const BOM_CAUSE;
extern const char* const EMPTY_INPUT_CAUSE;
extern const char* const TOO_DEEP_CAUSE;
extern const char* const TOO_LARGE_CAUSE;
extern const char* const ARRAY_CAUSE;
extern const char* const TRAILING_CAUSE;
extern const char* const END_OF_INPUT_CAUSE;
// "true is not allowed", "false ...", "null ...", or the fault of an unknown
// literal.
std::string literal_cause(std::string_view token);
// Why a text whose first byte that is not white space is `first` is no
// object.
std::string top_level_cause(char first);

// --- diagnosis of faults that simdjson reports without a position ---

// A fault found by a scan: its offset in the text and cause.
struct TEXT_FAULT {
  std::size_t offset;
  std::string cause;
};

// Offset of the first byte that breaks UTF-8, or the text's size.
std::size_t first_invalid_utf8(std::string_view text) noexcept;
// Offset of the first unescaped control byte inside a string, or npos.
std::size_t first_control_in_string(std::string_view text) noexcept;
// Just after the last byte that is not white space.
std::size_t end_of_content(std::string_view text) noexcept;
// The first fault of the brackets and strings of `text` (unclosed string,
// missing close, stray close, content after the top-level object), if any:
// true with `*fault` filled.
bool structure_fault(std::string_view text, TEXT_FAULT* fault);

}  // namespace utn_detail
