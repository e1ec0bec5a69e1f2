// Comparison of short byte strings (internal), inline where a library call
// would cost more than the comparison: the loader compares every member
// name it reads with a name it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform_detail {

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

}  // namespace platform_detail
