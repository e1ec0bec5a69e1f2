// Equality of two short texts that one of them has just been written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Whether `a` and `b` hold the same bytes. A text that a caller has just
// built (a std::string made from a literal, a model ID answered by value) is
// compared here right after its bytes were stored, and a load wider than
// those stores cannot take its bytes from them: it waits for them to reach
// the cache. memcmp loads up to 32 bytes at once; short texts are compared
// here in loads no wider than the stores that copy short strings (single
// bytes below 8, two 8-byte words from both ends up to 16).
inline bool pdev_same_text(std::string_view a, std::string_view b) noexcept {
  const std::size_t size = a.size();
  if (b.size() != size) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (size < 8) {
    for (std::size_t i = 0; i < size; ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }
  if (size <= 16) {
    std::uint64_t x0, x1, y0, y1;
    std::memcpy(&x0, x, 8);
    std::memcpy(&y0, y, 8);
    std::memcpy(&x1, x + size - 8, 8);
    std::memcpy(&y1, y + size - 8, 8);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  return std::memcmp(x, y, size) == 0;
}
