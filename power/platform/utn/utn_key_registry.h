// The process-wide registry of key names: the fixed keys, the pins of opened
// databases, and the names interned by loaded data sets.
//
// Names live in a chunked arena (stable, null-terminated, never freed), so a
// name handed out stays valid for the process. Lookups by name use a flat
// open-addressing table keyed by a fast string hash. One mutex guards it all;
// a loader interns every distinct name of a data set under one acquisition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace utn_detail {

// Hash of a key name (multiply-xorshift over 8-byte words). The loader hashes
// the names of a data set once and hands the hashes to intern_batch. Inline:
// the loader hashes every member name it reads.
inline uint32_t name_hash(const char* data, std::size_t length) noexcept {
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
  // Whole words, then the tail read as overlapping loads (never past the end).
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

// One pin read from a keys.json: a name fixed to a number below
// UTN_FIRST_INTERNED_KEY, read at `line`, `column` of the file (its name).
struct KEY_PIN {
  std::string name;
  int32_t number;
  int line;
  int column;
};

// Interns `count` names with their name_hash values: ids[i] receives the key
// of names[i], created with a fresh number when no key has that name. Takes
// the registry lock once.
void intern_batch(const std::string_view* names, const uint32_t* hashes, std::size_t count, int32_t* ids);

// The registry's name epoch: it changes whenever a name loses its key
// (withdraw_pins), so that a cache of name -> key taken at one epoch is
// known to be exact while the epoch stays the same. Names never change key
// otherwise: interned names keep theirs for the process.
uint64_t name_epoch() noexcept;

// intern_batch for a caller whose cached keys date from `epoch`: under the
// registry lock, answers false (interning nothing) when the epoch has moved
// on; otherwise interns the names and answers true.
bool intern_batch_at_epoch(uint64_t epoch, const std::string_view* names, const uint32_t* hashes,
                           std::size_t count, int32_t* ids);

// Checks the `pins` of the file `path` against each other, the fixed keys,
// the pins already made and the names already interned, and adds those not
// yet there, all under one lock. Throws UTN_LOAD_EXCEPTION naming the pin
// and the clash; nothing is added then. Answers the names it added, for
// withdraw_pins.
std::vector<std::string> add_pins(const std::string& path, const std::vector<KEY_PIN>& pins);

// Withdraws pins that add_pins added (a database open that failed later).
void withdraw_pins(const std::vector<std::string>& names);

}  // namespace utn_detail
