// The platform's hash index: finds what was inserted whatever the hashes,
// forgets what was erased, keeps its content through growth and shrinking,
// and can be read while one writer grows it.
#include "power/platform/common/hash_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "power/platform/common/stable_array.h"

namespace {

using platform_detail::HASH_INDEX;

// Entries are numbers; the index finds the position of a number.
struct NUMBERS {
  std::vector<uint32_t> values;
  HASH_INDEX index;
  uint32_t (*hash)(uint32_t);

  uint32_t find(uint32_t value) const {
    return index.find(hash(value), [&](uint32_t ref) { return values[ref] == value; });
  }
  void add(uint32_t value) {
    index.reserve(1);
    index.insert(hash(value), static_cast<uint32_t>(values.size()));
    values.push_back(value);
  }
  bool erase(uint32_t value) {
    return index.erase(hash(value), [&](uint32_t ref) { return values[ref] == value; });
  }
};

TEST(HashIndexTest, FindsEveryEntryWhateverTheHashes) {
  const struct {
    const char* name;
    uint32_t (*hash)(uint32_t);
  } cases[] = {
      {"spread", [](uint32_t v) { return v * 0x9E3779B1u; }},
      {"seven_hashes_for_all", [](uint32_t v) { return v % 7; }},
      {"one_hash_for_all", [](uint32_t) { return 42u; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NUMBERS numbers{{}, HASH_INDEX(), c.hash};
    const uint32_t count = c.hash(1) == 42u ? 300 : 5000;  // one chain: quadratic, keep it short
    for (uint32_t v = 0; v < count; ++v) numbers.add(v * 3);
    EXPECT_EQ(numbers.index.size(), count);
    for (uint32_t v = 0; v < count; ++v) {
      ASSERT_EQ(numbers.find(v * 3), v);
      ASSERT_EQ(numbers.find(v * 3 + 1), HASH_INDEX::NONE);
    }
    // Erased entries are gone, the others stay found, before and after the
    // index grows past the erased slots.
    for (uint32_t v = 0; v < count; v += 2) ASSERT_TRUE(numbers.erase(v * 3));
    EXPECT_FALSE(numbers.erase(0));
    for (uint32_t v = count; v < 2 * count; ++v) numbers.add(v * 3);
    for (uint32_t v = 0; v < 2 * count; ++v) {
      ASSERT_EQ(numbers.find(v * 3), v < count && v % 2 == 0 ? HASH_INDEX::NONE : v) << v;
    }
    // Room guessed far too large, then fitted: smaller, every entry kept,
    // and it grows again as entries come.
    numbers.index.reserve(64 * count);
    const std::size_t guessed = numbers.index.memory_bytes();
    numbers.index.shrink_to_fit();
    EXPECT_LT(numbers.index.memory_bytes(), guessed / 8);
    numbers.add(7);
    for (uint32_t v = 0; v < 2 * count; ++v) {
      ASSERT_EQ(numbers.find(v * 3), v < count && v % 2 == 0 ? HASH_INDEX::NONE : v) << v;
    }
    EXPECT_EQ(numbers.find(7), 2 * count);
    numbers.index.clear();
    EXPECT_EQ(numbers.find(3), HASH_INDEX::NONE);
    numbers.index.release();
    EXPECT_EQ(numbers.find(3), HASH_INDEX::NONE);
  }
}

// Readers find every entry published before they look while the writer
// keeps inserting and growing (ThreadSanitizer checks the publication).
TEST(HashIndexTest, ConcurrentReadersSeeEveryPublishedEntry) {
  constexpr uint32_t COUNT = 20000;
  platform_detail::STABLE_ARRAY<uint32_t> values;
  HASH_INDEX index(true);
  const auto hash = [](uint32_t v) { return v * 0x9E3779B1u; };
  std::atomic<uint32_t> published{0};
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (uint32_t seen = 0; seen < COUNT;) {
        seen = published.load(std::memory_order_acquire);
        for (uint32_t v = seen > 64 ? seen - 64 : 0; v < seen; ++v) {
          if (index.find(hash(v), [&](uint32_t ref) { return values[ref] == v; }) != v) ++misses;
        }
      }
    });
  }
  for (uint32_t v = 0; v < COUNT; ++v) {
    values.reserve(v + 1);
    index.reserve(1);
    values.append([v](uint32_t& slot) { slot = v; });
    index.insert(hash(v), v);
    published.store(v + 1, std::memory_order_release);
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(misses.load(), 0);
}

}  // namespace
