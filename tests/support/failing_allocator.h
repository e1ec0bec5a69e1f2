// Test support: the replaceable allocation functions, replaced by ones that
// fail the allocation a test chooses by throwing std::bad_alloc (the nothrow
// forms answer null). Include in exactly one source file of a program: it
// defines operator new and delete.
//
// Allocations are counted while `counting` is set; the one numbered
// `fail_at` (from 1) fails, once (0: none does), and sets `failed`.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocator {

inline std::atomic<bool> counting{false};
inline std::atomic<long> counted{0};
inline std::atomic<long> fail_at{0};
inline std::atomic<bool> failed{false};

// Starts counting from 0, the allocation numbered `number` to fail (0: none).
inline void start(long number) noexcept {
  counted.store(0, std::memory_order_relaxed);
  fail_at.store(number, std::memory_order_relaxed);
  failed.store(false, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
}
// Stops counting; answers how many allocations were counted.
inline long stop() noexcept {
  counting.store(false, std::memory_order_relaxed);
  return counted.load(std::memory_order_relaxed);
}

inline void fail_if_due() {
  if (!counting.load(std::memory_order_relaxed)) return;
  const long number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number == fail_at.load(std::memory_order_relaxed)) {
    failed.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
}

inline void* allocate(std::size_t size) {
  fail_if_due();
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}

inline void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  fail_if_due();
  void* memory = nullptr;
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  if (::posix_memalign(&memory, align, size != 0 ? size : 1) == 0) return memory;
  throw std::bad_alloc();
}

template <class ALLOCATE>
void* or_null(ALLOCATE allocate) noexcept {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace failing_allocator

void* operator new(std::size_t size) { return failing_allocator::allocate(size); }
void* operator new[](std::size_t size) { return failing_allocator::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::or_null([size] { return failing_allocator::allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocator::or_null([size] { return failing_allocator::allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return failing_allocator::allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return failing_allocator::allocate_aligned(size, alignment);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
