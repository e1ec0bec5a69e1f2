// Hashes of the platform layer's tables (internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform_detail {

// Hash of a byte string (multiply-xorshift over 8-byte words; the tail read
// as overlapping loads, never past the end). Inline: the loader hashes
// every member name it does not predict.
inline uint32_t hash_bytes(const char* data, std::size_t length) noexcept {
  constexpr uint64_t MUL = 0xbf58476d1ce4e5b9ULL;
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ (static_cast<uint64_t>(length) * 0xff51afd7ed558ccdULL);
  const auto mix = [&h](uint64_t word) {
    h = (h ^ word) * MUL;
    h ^= h >> 31;
  };
  const auto load64 = [](const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  const auto load32 = [](const char* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return static_cast<uint64_t>(word);
  };
  if (length >= 8) {
    const char* const last = data + length - 8;
    for (; data < last; data += 8) mix(load64(data));
    mix(load64(last));
  } else if (length >= 4) {
    mix(load32(data) | (load32(data + length - 4) << 32));
  } else if (length != 0) {
    const auto byte = [data](std::size_t i) {
      return static_cast<uint64_t>(static_cast<unsigned char>(data[i]));
    };
    mix(byte(0) | (byte(length / 2) << 8) | (byte(length - 1) << 16));
  }
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

// Hash of a 32-bit number (the finaliser of a 64-bit mix, so that runs of
// consecutive numbers spread over the whole table).
inline uint32_t hash_number(uint32_t number) noexcept {
  uint64_t h = (static_cast<uint64_t>(number) + 0x9e3779b97f4a7c15ULL) * 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 31;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 32;
  return static_cast<uint32_t>(h);
}

}  // namespace platform_detail
