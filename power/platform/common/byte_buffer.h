// An uninitialised byte buffer sized once (internal), for a file read whole:
// nothing is written to it first, so each page becomes memory once, when it
// is filled.
//
// A large buffer is mapped on its own with its pages populated by the
// mapping: the system makes them present in one call instead of taking a
// fault for each page as it is first written (a file of tens of megabytes
// is thousands of pages). A small one comes from operator new, like any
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
      void* at =
          ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      if (at == MAP_FAILED) throw std::bad_alloc();
      m_data = static_cast<char*>(at);
      m_mapped = bytes;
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

  char* m_data = nullptr;
  std::size_t m_mapped = 0;  // bytes mapped, or 0 when from operator new
};

}  // namespace platform_detail
