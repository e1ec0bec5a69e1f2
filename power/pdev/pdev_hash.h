/// @file
/// Hashes of key sequences: the 64-bit hash-combine step folded over the
/// elements in order, each widened with its sign to 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

/// Folds `value` into `seed`.
inline void pdev_hash_combine(std::uint64_t& seed, std::int64_t value) noexcept {
  const std::uint64_t m = 0xC6A4A7935BD1E995ULL;
  std::uint64_t k = static_cast<std::uint64_t>(value);
  k *= m;
  k ^= k >> 47;
  k *= m;
  seed ^= k;
  seed *= m;
  seed += 0xE6546B64ULL;
}

/// The hash of the elements of [first, last), from seed 0; 0 for no elements.
template <class ITERATOR>
std::size_t pdev_hash_range(ITERATOR first, ITERATOR last) noexcept {
  std::uint64_t seed = 0;
  for (; first != last; ++first) pdev_hash_combine(seed, static_cast<std::int64_t>(*first));
  return static_cast<std::size_t>(seed);
}
