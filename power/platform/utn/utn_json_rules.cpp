// The rules of JSON text (see utn_json_rules.h).
#include "power/platform/utn/utn_json_rules.h"

#include <charconv>
#include <string>
#include <system_error>

namespace utn_detail {

// Namespace-scope const objects have internal linkage by default; the extern declarations in the
// included header are what let other files link to these.
const char* const NUL_IN_NAME_CAUSE = "a member name holds a NUL character (\\u0000)";
const char* const NUL_IN_TEXT_CAUSE = "a text holds a NUL character (\\u0000)";
const char* const EMPTY_NAME_CAUSE = "empty member name";
const char* const BOM_CAUSE = "the file starts with a byte-order mark (EF BB BF); save it without one";
const char* const EMPTY_INPUT_CAUSE = "empty input (a JSON object is expected)";
const char* const TOO_DEEP_CAUSE = "objects nested deeper than 256 levels";
const char* const TOO_LARGE_CAUSE = "data set too large";
const char* const ARRAY_CAUSE = "array is not allowed";
const char* const TRAILING_CAUSE = "trailing content after the top-level object";
const char* const END_OF_INPUT_CAUSE = "unexpected end of input";

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `token` is a JSON number by the grammar, and whether a digit
// before its exponent is not 0.
bool json_number_grammar(std::string_view token, bool* nonzero) noexcept {
  // One cursor moves through sign, integer part, fraction and exponent, and the token passes only
  // if it ends exactly at the end, so leftover bytes need no check of their own.
  std::size_t i = 0;
  const std::size_t n = token.size();
  const auto digit = [&](std::size_t k) { return k < n && is_digit(token[k]); };
  *nonzero = false;
  if (i < n && token[i] == '-') ++i;
  if (!digit(i)) return false;
  // A leading 0 stands alone: for "01" the cursor stops at 1 while n is 2, and the final
  // comparison refuses the token.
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
    // Exponent digits do not touch *nonzero, so "0e5" still counts as a true zero.
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

// At most MAX_QUOTED_BYTES bytes of `text`, cut where a UTF-8 character
// starts; `*cut` tells whether anything was left out.
std::string_view limited(std::string_view text, bool* cut) noexcept {
  *cut = text.size() > MAX_QUOTED_BYTES;
  if (!*cut) return text;
  // text[length] is the first byte left out. If a three-byte character starts at byte 79, byte 80
  // is a continuation byte, so the cut moves back to 79 and drops the whole character.
  std::size_t length = MAX_QUOTED_BYTES;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

void append_escaped(std::string& out, std::string_view text) {
  static const char HEX[] = "0123456789abcdef";
  for (const char c : text) {
    // The unsigned value keeps bytes from 0x80 up out of the control range where char is signed;
    // UTF-8 passes through unchanged. A newline comes out as \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    } else {
      out += c;
    }
  }
}

}  // namespace

NUMBER_STATUS read_number_slowly(std::string_view token, float* value) noexcept {
  bool nonzero = false;
  // The grammar goes first because from_chars alone would also take "inf", "nan", "01" or "1.".
  // Once it has passed, the whole token is known to be a number. *value is written only on OK.
  if (!json_number_grammar(token, &nonzero)) return NUMBER_STATUS::NOT_A_NUMBER;
  float number = 0.0f;
  const std::from_chars_result read = std::from_chars(token.data(), token.data() + token.size(), number);
  // from_chars rounds correctly and reports a result beyond the floats, or
  // a non-zero number that becomes zero, as out of range.
  if (read.ec != std::errc() || (number == 0.0f && nonzero)) return NUMBER_STATUS::OUT_OF_RANGE;
  *value = number;
  return NUMBER_STATUS::OK;
}

std::size_t escaped_nul_offset(const char* raw) noexcept {
  // The closing quote is the only stop, since no length is passed in.
  for (std::size_t i = 0; raw[i] != '"'; ++i) {
    if (raw[i] != '\\') continue;
    if (raw[i + 1] == 'u' && std::memcmp(raw + i + 2, "0000", 4) == 0) return i;
    // Without this skip, an escaped backslash followed by the plain characters u0000 would be
    // taken for a NUL escape.
    ++i;  // the escaped byte
  }
  // 0 is also the answer when the very first escape is the NUL one, so the result alone does not
  // tell whether one was found.
  return 0;
}

namespace {

// The value of four hex digits at `p`, or -1.
long hex4(const char* p) noexcept {
  long value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Writes `code` (a Unicode scalar value) as UTF-8 at `out`; answers the end.
char* put_utf8(char* out, unsigned long code) noexcept {
  // The thresholds choose the shortest encoding, which UTF-8 requires. 0x20AC takes the three-byte
  // branch and becomes E2 82 AC.
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

}  // namespace

std::size_t unescape_string(const char* raw, char* out) noexcept {
  char* const begin = out;
  const char* p = raw;
  for (;;) {
    const char c = *p;
    // An escaped quote is consumed together with its backslash below, so a quote seen here is the
    // real end of the string.
    if (c == '"') return static_cast<std::size_t>(out - begin);
    if (c != '\\') {
      *out++ = c;
      ++p;
      continue;
    }
    switch (p[1]) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '/':
        *out++ = '/';
        break;
      case 'b':
        *out++ = '\b';
        break;
      case 'f':
        *out++ = '\f';
        break;
      case 'n':
        *out++ = '\n';
        break;
      case 'r':
        *out++ = '\r';
        break;
      case 't':
        *out++ = '\t';
        break;
      case 'u': {
        long code = hex4(p + 2);
        // Covers both a failed hex4 (-1) and a low surrogate with no high one before it.
        if (code < 0 || (code >= 0xDC00 && code <= 0xDFFF)) return std::string_view::npos;
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate: a low one must follow, as another escape.
          if (p[6] != '\\' || p[7] != 'u') return std::string_view::npos;
          const long low = hex4(p + 8);
          // A failed hex4 gives -1, which is below 0xDC00 and so is refused here too.
          if (low < 0xDC00 || low > 0xDFFF) return std::string_view::npos;
          // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          // Steps over the first escape of the pair; the shared step below takes the second,
          // twelve bytes in all.
          p += 6;
        }
        out = put_utf8(out, static_cast<unsigned long>(code));
        p += 6;
        // Goes back to the outer loop, past the two-byte step that is meant for the short escapes.
        continue;
      }
      default:
        return std::string_view::npos;
    }
    p += 2;
  }
}

std::string quoted(std::string_view name) {
  bool cut = false;
  // The cut is made before escaping, so an escape sequence is never split, though the finished
  // message can be longer than MAX_QUOTED_BYTES.
  const std::string_view kept = limited(name, &cut);
  std::string out = "\"";
  append_escaped(out, kept);
  out += cut ? "...\"" : "\"";
  return out;
}

std::string shortened(std::string_view token) {
  bool cut = false;
  const std::string_view kept = limited(token, &cut);
  std::string out;
  append_escaped(out, kept);
  if (cut) out += "...";
  return out;
}

std::string duplicate_member_cause(std::string_view name) { return "duplicate member " + quoted(name); }
std::string invalid_number_cause(std::string_view token) { return "invalid number " + shortened(token); }
std::string number_range_cause(std::string_view token) {
  return "number " + shortened(token) + " does not fit a float";
}

std::string literal_cause(std::string_view token) {
  // Only the exact lower-case words match; "True" or "nul" gets the unknown-literal cause.
  if (token == "true" || token == "false" || token == "null") return std::string(token) + " is not allowed";
  return "not valid JSON (unknown literal)";
}

std::string top_level_cause(char first) {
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
      if (first == '-' || is_digit(first)) return "the top level is a number, not an object";
      return "not valid JSON (a JSON object is expected)";
  }
}

// Walks one character at a time and answers the offset of a faulty character's lead byte, even
// when a later byte of it is the wrong one.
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
    // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none of
    // them may lead a character.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      // After E0, a byte below A0 would be an overlong form; after ED, one above 9F would encode a
      // surrogate.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      // After F0, a byte below 90 would be overlong; after F4, one above 8F would go beyond
      // U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    // The last byte needed is at i + extra. With E2 82 ending the text, 0 + 2 >= 2 reports the
    // cut-off character at 0 before anything past the end is read.
    if (i + extra >= n) return i;
    if (s[i + 1] < low || s[i + 1] > high) return i;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return i;
    }
    i += extra + 1;
  }
  return n;
}

std::size_t first_control_in_string(std::string_view text) noexcept {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string && static_cast<unsigned char>(c) < 0x20) return i;
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string && c == '\\') {
      // Skips the escaped byte, so that \" does not end the string and flip in_string for the rest
      // of the text.
      ++i;
    }
  }
  return std::string_view::npos;
}

std::size_t end_of_content(std::string_view text) noexcept {
  // Stays at 0 for a text that is empty or all white space.
  std::size_t end = text.size();
  while (end > 0 && is_blank(text[end - 1])) --end;
  return end;
}

bool structure_fault(std::string_view text, TEXT_FAULT* fault) {
  // Braces and square brackets share this one count; which kind closes which is not compared.
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      // Keeps the opening quote's offset, where an unclosed string is reported. Strings are passed
      // over whole, so brackets inside them do not count.
      const std::size_t open = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      // The test is >= because the two-byte step over an escape can land one past the end when the
      // text stops at a backslash.
      if (i >= text.size()) {
        *fault = TEXT_FAULT{open, "unclosed string"};
        return true;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) {
        *fault = TEXT_FAULT{i, std::string("unexpected '") + c + "'"};
        return true;
      }
      // The first return to depth 0 settles the answer either way. For "{} x" the close is at 1,
      // the blank is skipped and the fault is placed at 3.
      if (--depth == 0) {
        std::size_t next = i + 1;
        while (next < text.size() && is_blank(text[next])) ++next;
        if (next < text.size()) {
          *fault = TEXT_FAULT{next, TRAILING_CAUSE};
          return true;
        }
        return false;
      }
    }
    ++i;
  }
  // Reached only when the text runs out before the outermost bracket closes; the fault goes after
  // the last visible byte, not after trailing blank lines.
  if (depth != 0) {
    *fault = TEXT_FAULT{end_of_content(text), END_OF_INPUT_CAUSE};
    return true;
  }
  // A text without any brackets ends here with no fault, and *fault is left as it was.
  return false;
}

}  // namespace utn_detail
