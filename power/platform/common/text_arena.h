// Null-terminated copies of texts in large chunks (internal); a copy stays
// valid, at the same address, for the arena's life.
//
// Failure: reserve() is the only operation that allocates; after
// reserve(n), copies of texts taking n bytes in all (terminators included)
// cannot fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "power/platform/common/vector_growth.h"

namespace platform_detail {

class TEXT_ARENA {
 public:
  // Makes room for copies taking `bytes` bytes, terminators included.
  void reserve(std::size_t bytes) {
    if (bytes <= m_left) return;
    const std::size_t size = std::max(CHUNK_BYTES, bytes);
    std::unique_ptr<char[]> chunk(new char[size]);
    reserve_one_more(m_chunks);
    m_next = chunk.get();
    m_left = size;
    m_chunks.push_back(std::move(chunk));
    m_bytes += size;
  }

  // A copy of `text` with a terminator. Requires room (reserve).
  const char* copy(std::string_view text) noexcept {
    char* out = m_next;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    m_next += text.size() + 1;
    m_left -= text.size() + 1;
    return out;
  }

  std::size_t memory_bytes() const noexcept { return m_bytes; }

 private:
  static constexpr std::size_t CHUNK_BYTES = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> m_chunks;
  char* m_next = nullptr;
  std::size_t m_left = 0;
  std::size_t m_bytes = 0;
};

}  // namespace platform_detail
