// An append-only array whose elements never move (internal), for tables
// that hand out pointers into themselves or are read without a lock.
//
// Element i lives in segment k = floor(log2(i + 1024)) - 10, which holds
// 1024 << k elements: a directory of 22 segment pointers holds 2^32
// elements, and the array takes at most twice its size.
//
// Concurrency: elements below size() may be read from any thread while one
// writer at a time (the caller serialises writers) appends; an element is
// published, with a release store of the size, only once it is filled.
// Failure: reserve() is the only operation that allocates (it throws
// std::bad_alloc, and what it had allocated stays for a later call);
// append() into reserved room never fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace platform_detail {

template <class T>
class STABLE_ARRAY {
  static_assert(std::is_trivially_destructible<T>::value, "elements are dropped without a destructor call");

 public:
  STABLE_ARRAY() = default;
  STABLE_ARRAY(const STABLE_ARRAY&) = delete;
  STABLE_ARRAY& operator=(const STABLE_ARRAY&) = delete;
  ~STABLE_ARRAY() {
    for (auto& segment : m_segments) delete[] segment.load(std::memory_order_relaxed);
  }

  std::size_t size() const noexcept { return m_size.load(std::memory_order_acquire); }
  // Requires index < size() (or, for the writer, index < capacity()).
  const T& operator[](std::size_t index) const noexcept { return *at(index); }
  T& operator[](std::size_t index) noexcept { return *at(index); }

  std::size_t capacity() const noexcept { return m_capacity; }

  // Makes room for `count` elements in all.
  void reserve(std::size_t count) {
    while (m_capacity < count) {
      const unsigned k = segment_of(m_capacity);
      const std::size_t length = std::size_t{FIRST} << k;
      m_segments[k].store(new T[length](), std::memory_order_release);
      m_capacity += length;
    }
  }

  // Fills the next element with `fill(element)` and publishes it. Requires
  // room (reserve).
  template <class FILL>
  void append(const FILL& fill) noexcept {
    const std::size_t index = m_size.load(std::memory_order_relaxed);
    fill(*at(index));
    m_size.store(index + 1, std::memory_order_release);
  }

  // Bytes the segments take.
  std::size_t memory_bytes() const noexcept { return m_capacity * sizeof(T); }

 private:
  static constexpr unsigned FIRST_BITS = 10;
  static constexpr std::size_t FIRST = std::size_t{1} << FIRST_BITS;
  static constexpr unsigned SEGMENTS = 22;

  static unsigned segment_of(std::size_t index) noexcept {
    return static_cast<unsigned>(63 - __builtin_clzll(index + FIRST)) - FIRST_BITS;
  }
  T* at(std::size_t index) const noexcept {
    const unsigned k = segment_of(index);
    return m_segments[k].load(std::memory_order_acquire) + (index + FIRST - (FIRST << k));
  }

  std::atomic<T*> m_segments[SEGMENTS] = {};
  std::atomic<std::size_t> m_size{0};
  std::size_t m_capacity = 0;
};

}  // namespace platform_detail
