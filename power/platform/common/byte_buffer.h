// An uninitialised byte buffer sized once (internal), for a file read whole
// or a block of cells written in order: nothing is written to it first, so
// each page becomes memory once, when it is filled.
//
// A large buffer is mapped on its own with transparent huge pages advised
// (where the system grants them on request): tens of megabytes then cost a
// few dozen page faults instead of thousands, and are returned to the
// system as quickly. A small one comes from operator new, like any
// other allocation.
//
// Failure: allocate() throws std::bad_alloc and leaves the buffer empty.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace platform_detail {

// Advises transparent huge pages for the whole 2 MiB pages inside the
// `bytes` bytes at `at`, memory not yet touched (advice only: it changes no
// contents, and without huge pages nothing differs).
inline void advise_huge_pages(void* at, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(at) + HUGE - 1) & ~(HUGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(HUGE - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

class BYTE_BUFFER {
 public:
  BYTE_BUFFER() = default;
  BYTE_BUFFER(BYTE_BUFFER&& other) noexcept : m_data(other.m_data), m_mapped(other.m_mapped) {
    other.m_data = nullptr;
    other.m_mapped = 0;
  }
  BYTE_BUFFER& operator=(BYTE_BUFFER&& other) noexcept {
    if (this != &other) {
      release();
      m_data = other.m_data;
      m_mapped = other.m_mapped;
      other.m_data = nullptr;
      other.m_mapped = 0;
    }
    return *this;
  }
  ~BYTE_BUFFER() { release(); }

  // Room for `bytes` bytes, uninitialised; what the buffer held is freed.
  void allocate(std::size_t bytes) {
    release();
    if (bytes >= MAPPED_BYTES) {
      const std::size_t mapped = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
      void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
      // Advice only: without huge pages the buffer works the same.
      (void)::madvise(at, mapped, MADV_HUGEPAGE);
#endif
      m_data = static_cast<char*>(at);
      m_mapped = mapped;
      return;
    }
    m_data = new char[bytes];
  }

  // Frees the room.
  void release() noexcept {
    if (m_mapped != 0) {
      ::munmap(m_data, m_mapped);
    } else {
      delete[] m_data;
    }
    m_data = nullptr;
    m_mapped = 0;
  }

  char* data() noexcept { return m_data; }
  const char* data() const noexcept { return m_data; }

 private:
  // Buffers of at least this many bytes are mapped on their own.
  static constexpr std::size_t MAPPED_BYTES = std::size_t{2} << 20;
  static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

  char* m_data = nullptr;
  std::size_t m_mapped = 0;  // bytes mapped, or 0 when from operator new
};

}  // namespace platform_detail
