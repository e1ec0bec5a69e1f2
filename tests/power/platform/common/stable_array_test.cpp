// The stable array: elements keep their place and value across the
// segment boundaries (1024, 3072, 7168, ... elements).
#include "power/platform/common/stable_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(StableArrayTest, ElementsKeepTheirAddressAndValueAcrossSegments) {
  platform_detail::STABLE_ARRAY<uint64_t> array;
  std::vector<const uint64_t*> addresses;
  constexpr std::size_t COUNT = 20000;
  for (std::size_t i = 0; i < COUNT; ++i) {
    array.reserve(i + 1);
    array.append([i](uint64_t& slot) { slot = i * 7 + 1; });
    addresses.push_back(&array[i]);
  }
  ASSERT_EQ(array.size(), COUNT);
  EXPECT_LE(array.capacity(), 2 * COUNT + 1024);
  for (std::size_t i = 0; i < COUNT; ++i) {
    ASSERT_EQ(&array[i], addresses[i]) << i;
    ASSERT_EQ(array[i], i * 7 + 1) << i;
  }
  // Neighbours across a boundary are separate elements.
  for (const std::size_t boundary :
       {std::size_t{1024}, std::size_t{3072}, std::size_t{7168}, std::size_t{15360}}) {
    EXPECT_EQ(array[boundary - 1] + 7, array[boundary]) << boundary;
  }
}

}  // namespace
