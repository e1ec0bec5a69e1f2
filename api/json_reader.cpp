/*
 * Turns JSON text into a tree of JSON_VALUE nodes by recursive descent, in one pass and without
 * backtracking. read_json hands the text to a READER, whose document() reads one value and refuses
 * anything but blanks after it. Objects and arrays call read_value again for their contents, one
 * level deeper each time. All the methods share one cursor with its line bookkeeping, from which
 * each value and member name takes its place before it is read. The first fault throws
 * JSON_SYNTAX_ERROR, so no partial tree is returned.
 */
#include "api/json_reader.h"

#include <charconv>
#include <cmath>
#include <set>

namespace pdev::detail {

namespace {

// Bounds the recursion, and with it the stack, on deeply nested text. The outermost value has
// depth 0, so a value at depth 256 is still read and one at 257 is refused.
constexpr int k_max_depth = 256;

class READER {
 public:
  explicit READER(std::string_view text) : m_text(text) {}

  JSON_VALUE document() {
    skip_blanks();
    JSON_VALUE value = read_value(0);
    skip_blanks();
    if (m_at < m_text.size()) fail("text after the JSON value");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& cause) const { throw JSON_SYNTAX_ERROR(cause, m_line, column()); }
  // Counts bytes from the start of the line, from 1: a two-byte UTF-8 character moves the column
  // by two.
  int column() const { return static_cast<int>(m_at - m_line_start) + 1; }
  bool at_end() const { return m_at >= m_text.size(); }
  char peek() const { return m_text[m_at]; }

  // The one step that may cross a newline, as it keeps m_line and m_line_start right. Code that
  // does ++m_at directly has already made sure that it stands on another character. Must not be
  // called at the end of the text.
  void advance() {
    if (m_text[m_at] == '\n') {
      ++m_line;
      m_line_start = m_at + 1;
    }
    ++m_at;
  }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  void expect(char c, const char* what) {
    if (at_end() || peek() != c) fail(std::string("expected ") + what);
    advance();
  }

  // The first character alone decides the kind of value. Blanks must be skipped beforehand, or
  // they are refused as no value.
  JSON_VALUE read_value(int depth) {
    if (at_end()) fail("expected a value, found the end of the text");
    if (depth > k_max_depth) fail("values nest deeper than 256 levels");
    JSON_VALUE value;
    value.line = m_line;
    value.column = column();
    const char c = peek();
    if (c == '{') {
      read_object(value, depth);
    } else if (c == '[') {
      read_array(value, depth);
    } else if (c == '"') {
      value.type = JSON_VALUE::TYPE::STRING;
      value.text = read_string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      read_number(value);
    } else if (read_word("true")) {
      value.type = JSON_VALUE::TYPE::BOOLEAN;
      value.boolean = true;
    } else if (read_word("false")) {
      // The boolean member stays at its default, false.
      value.type = JSON_VALUE::TYPE::BOOLEAN;
    } else if (read_word("null")) {
      value.type = JSON_VALUE::TYPE::NULL_VALUE;
    } else {
      fail("expected a value");
    }
    return value;
  }

  // Moves the cursor only on a match, so the words can be tried in turn. What follows the word is
  // not looked at: in "truex" the x is left for the caller, which refuses it.
  bool read_word(std::string_view word) {
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }

  void read_object(JSON_VALUE& value, int depth) {
    value.type = JSON_VALUE::TYPE::OBJECT;
    advance();
    skip_blanks();
    std::set<std::string> names;
    // The empty object is settled before the loop, because the loop demands a name on each round.
    // That also refuses a trailing comma, as in {"a":1,}.
    if (!at_end() && peek() == '}') {
      advance();
      return;
    }
    while (true) {
      skip_blanks();
      JSON_VALUE::MEMBER member;
      member.line = m_line;
      member.column = column();
      if (at_end() || peek() != '"') fail("expected a member name in double quotes");
      member.name = read_string();
      if (!names.insert(member.name).second) {
        throw JSON_SYNTAX_ERROR("the member \"" + member.name + "\" appears twice in one object", member.line,
                                member.column);
      }
      skip_blanks();
      expect(':', "':' after the member name");
      skip_blanks();
      member.value = read_value(depth + 1);
      value.members.push_back(std::move(member));
      skip_blanks();
      if (at_end()) fail("expected ',' or '}'");
      if (peek() == '}') {
        advance();
        return;
      }
      expect(',', "',' or '}'");
    }
  }

  void read_array(JSON_VALUE& value, int depth) {
    value.type = JSON_VALUE::TYPE::ARRAY;
    advance();
    skip_blanks();
    if (!at_end() && peek() == ']') {
      advance();
      return;
    }
    while (true) {
      skip_blanks();
      // After a comma a value must follow: in [1,] read_value meets the bracket and fails.
      value.items.push_back(read_value(depth + 1));
      skip_blanks();
      if (at_end()) fail("expected ',' or ']'");
      if (peek() == ']') {
        advance();
        return;
      }
      expect(',', "',' or ']'");
    }
  }

  // Walks the JSON grammar first and converts afterwards, since from_chars alone would accept
  // forms that JSON forbids, such as 1. with no digit after the point.
  void read_number(JSON_VALUE& value) {
    value.type = JSON_VALUE::TYPE::NUMBER;
    const std::size_t start = m_at;
    const auto digits = [&] {
      const std::size_t first = m_at;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++m_at;
      return m_at > first;
    };
    if (peek() == '-') ++m_at;
    // A leading zero stands alone: of 012 only the 0 is taken, and the caller then refuses the 12.
    if (!at_end() && peek() == '0') {
      ++m_at;
    } else if (!digits()) {
      fail("expected a digit");
    }
    if (!at_end() && peek() == '.') {
      ++m_at;
      if (!digits()) fail("expected a digit after the decimal point");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++m_at;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++m_at;
      if (!digits()) fail("expected a digit in the exponent");
    }
    value.text = std::string(m_text.substr(start, m_at - start));
    const auto [end, fault] =
        std::from_chars(value.text.data(), value.text.data() + value.text.size(), value.number);
    // A number that fits the grammar can still be too large for a double, such as 1e999. The place
    // given is where the number starts, not the cursor behind it.
    if (fault != std::errc() || end != value.text.data() + value.text.size() ||
        !std::isfinite(value.number)) {
      throw JSON_SYNTAX_ERROR("the number " + value.text + " is out of range", value.line, value.column);
    }
  }

  // Writes a code point as one to four bytes, the first telling the length and the others carrying
  // six bits each. U+20AC gives E2 82 AC.
  void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Takes exactly four digits, each shifting the earlier ones up by four bits: 00e9 gives 0xE9.
  // Leaves the cursor behind the last digit.
  unsigned read_hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail("expected four hex digits after \\u");
      const char c = peek();
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("expected four hex digits after \\u");
      }
      ++m_at;
    }
    return code;
  }

  std::string read_string() {
    advance();  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) fail("the string is not closed");
      const char c = peek();
      if (c == '"') {
        advance();
        return out;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters. Raw newlines are refused here, so ++m_at
      // suffices for the characters copied below.
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character in a string (escape it)");
      if (c != '\\') {
        out += c;
        ++m_at;
        continue;
      }
      ++m_at;
      if (at_end()) fail("the string is not closed");
      const char escaped = peek();
      ++m_at;
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = read_hex4();
          // A high surrogate is only half a character and needs a second escape right behind it.
          // Without one it falls to the next branch, which refuses lone halves of both kinds.
          if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
            m_at += 2;
            const unsigned low = read_hex4();
            if (low < 0xDC00 || low >= 0xE000) fail("an unpaired surrogate in \\u escapes");
            // Each half gives ten bits: D83D and DE00 make 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xD800 && code < 0xE000) {
            fail("an unpaired surrogate in \\u escapes");
          }
          append_utf8(out, code);
          break;
        }
        default:
          fail(std::string("an unknown escape \\") + escaped);
      }
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
  // Offset of the first byte of the current line, from which column() counts.
  std::size_t m_line_start = 0;
  int m_line = 1;
};

}  // namespace

// The phrases carry their article so that messages can set them after "not", as in "must be a
// number, not a string".
const char* JSON_VALUE::type_name() const {
  switch (type) {
    case TYPE::OBJECT:
      return "an object";
    case TYPE::ARRAY:
      return "an array";
    case TYPE::STRING:
      return "a string";
    case TYPE::NUMBER:
      return "a number";
    case TYPE::BOOLEAN:
      return "true or false";
    case TYPE::NULL_VALUE:
      return "null";
  }
  return "a value";
}

// The reader only views the text, which must outlive this call; the tree returned holds its own
// copies.
JSON_VALUE read_json(std::string_view text) { return READER(text).document(); }

}  // namespace pdev::detail
