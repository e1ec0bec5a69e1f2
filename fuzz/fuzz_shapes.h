// Large inputs from small ones. An input that starts with the byte 0xF5
// (which no JSON text starts with) is a recipe, not the text itself: the
// target builds the text from it in memory, so that a few bytes can stand
// for megabytes — a chain of 10^5 categories each listing the next, a
// molecule with 10^5 attribute values, a hierarchy 10^5 wide, a name of a
// megabyte — that libFuzzer would never grow byte by byte.
//
// Recipe: 0xF5, then segments, each
//   [length] [count, two bytes big-endian] [length bytes of text]
// The text is written count times; a count whose top bit is set stands for
// (count & 0x7fff) * 32 (up to 1,048,544). In the text, '#' is replaced by
// the number of the repetition (0, 1, ...) and '@' by that number plus one,
// so that "\"C#\": {\"C@\": \"\"}," names a chain and "\"V#\": \"\"," a list of
// distinct names; '%' is replaced by the count of the segment before (the
// end of that chain). The text stops growing at `max_bytes` (a repetition that
// would pass it is left out), and bytes after the last whole segment are
// written once as they are. Any other input is the text itself.
//
// Every name a load meets stays in the key registry for the process, and a
// mutated recipe can name 10^5 new ones at a time: once the registry holds
// FUZZ_MAX_REGISTRY_NAMES names, recipes are no longer built (the input is
// then taken as it is, which no loader accepts), so that a long run stays
// within its memory limit.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "power/platform/utn/utn_key_registry.h"

inline constexpr uint8_t FUZZ_RECIPE_MARK = 0xF5;
inline constexpr std::size_t FUZZ_MAX_REGISTRY_NAMES = 8'000'000;

// The text `data` stands for (see above); `storage` holds a built one. A
// piece is split once into its literal runs and placeholders, and each
// repetition appends runs whole: the targets run this for every input.
inline std::string_view fuzz_text(const uint8_t* data, std::size_t size, std::string& storage,
                                  std::size_t max_bytes = std::size_t(16) << 20) {
  if (size == 0 || data[0] != FUZZ_RECIPE_MARK ||
      utn_detail::registry_counts().names >= FUZZ_MAX_REGISTRY_NAMES) {
    return {reinterpret_cast<const char*>(data), size};
  }
  storage.clear();
  std::size_t at = 1;
  std::size_t previous_count = 0;
  struct PART {
    std::string_view literal;
    char placeholder;  // 0 for a literal run
  };
  std::vector<PART> parts;
  while (at + 3 <= size) {
    const std::size_t length = data[at];
    std::size_t count = (static_cast<std::size_t>(data[at + 1]) << 8) | data[at + 2];
    if (count & 0x8000) count = (count & 0x7fff) * 32;
    if (at + 3 + length > size) break;
    const std::string_view piece(reinterpret_cast<const char*>(data) + at + 3, length);
    at += 3 + length;
    parts.clear();
    std::size_t run = 0;
    for (std::size_t i = 0; i <= piece.size(); ++i) {
      const bool end = i == piece.size();
      if (end || piece[i] == '#' || piece[i] == '@' || piece[i] == '%') {
        if (i > run) parts.push_back({piece.substr(run, i - run), 0});
        if (!end) parts.push_back({{}, piece[i]});
        run = i + 1;
      }
    }
    char digits[24];
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t before = storage.size();
      for (const PART& part : parts) {
        if (part.placeholder == 0) {
          storage.append(part.literal.data(), part.literal.size());
          continue;
        }
        const std::size_t value = part.placeholder == '#'   ? i
                                  : part.placeholder == '@' ? i + 1
                                                            : previous_count;
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        storage.append(digits, static_cast<std::size_t>(written.ptr - digits));
      }
      if (storage.size() > max_bytes) {
        storage.resize(before);
        break;
      }
    }
    previous_count = count;
  }
  if (at < size && storage.size() + (size - at) <= max_bytes) {
    storage.append(reinterpret_cast<const char*>(data) + at, size - at);
  }
  return storage;
}

// One segment of a recipe (for building seeds and tests).
inline std::string fuzz_recipe_segment(std::string_view text, std::size_t count) {
  std::string out;
  out += static_cast<char>(text.size());
  const std::size_t coded = count < 0x8000 ? count : 0x8000 | (count / 32);
  out += static_cast<char>(coded >> 8);
  out += static_cast<char>(coded & 0xff);
  out += text;
  return out;
}
