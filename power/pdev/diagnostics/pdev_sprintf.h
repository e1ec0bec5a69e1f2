// printf-style formatting into a string that never fails.
#pragma once

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cstddef>
#include <string>

// Formats `format` with `args` by printf rules. When they do not fit (a
// missing argument, a conversion the argument cannot satisfy, a malformed
// conversion), answers instead a diagnostic text:
//   "ERROR: args not compatible with format string\n"
//   "format: <format>\n"
//   "arg[i]: <argument i in brace style, or (unprintable)>\n" for each argument.
// `format` must not be null.
template <typename... ARGS>
std::string pdev_sprintf(const char* format, const ARGS&... args) {
  try {
    return fmt::sprintf(format, args...);
  } catch (const fmt::format_error&) {
  }
  std::string result = fmt::format("ERROR: args not compatible with format string\nformat: {}\n", format);
  std::size_t index = 0;
  [[maybe_unused]] const auto append_argument = [&]() {
    result += fmt::format("arg[{}]: ", index);
    try {
      // "{i}\n" selects argument i alone out of the whole pack.
      result += fmt::format(fmt::runtime(fmt::sprintf("{%d}\n", index)), args...);
    } catch (const fmt::format_error&) {
      result += "(unprintable)\n";
    }
    ++index;
  };
  ((static_cast<void>(sizeof(ARGS)), append_argument()), ...);
  return result;
}
