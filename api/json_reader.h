// A small JSON reader that keeps where each value and member name was, for
// input files whose faults are reported by line and column (power figures).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdev::detail {

struct JSON_VALUE {
  enum class TYPE { OBJECT, ARRAY, STRING, NUMBER, BOOLEAN, NULL_VALUE };
  TYPE type = TYPE::NULL_VALUE;
  double number = 0.0;
  bool boolean = false;
  std::string text;  // of a string, and the number as written
  struct MEMBER;
  std::vector<MEMBER> members;    // of an object, in order
  std::vector<JSON_VALUE> items;  // of an array
  int line = 0;                   // where the value starts (1-based, the column in bytes)
  int column = 0;

  const char* type_name() const;
};

struct JSON_VALUE::MEMBER {
  std::string name;
  int line = 0;  // where the member's name starts
  int column = 0;
  JSON_VALUE value;
};

// A fault of the text, with its place.
struct JSON_SYNTAX_ERROR : std::runtime_error {
  JSON_SYNTAX_ERROR(const std::string& cause, int line_, int column_)
      : std::runtime_error(cause), line(line_), column(column_) {}
  int line;
  int column;
};

// Reads one JSON value (RFC 8259: a member name twice in one object is a
// fault too, and so is text after the value). Throws JSON_SYNTAX_ERROR.
JSON_VALUE read_json(std::string_view text);

}  // namespace pdev::detail
