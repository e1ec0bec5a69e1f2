/*
 * Compares the attribute-map hash with a Boost reference, and checks how the category pair and the
 * category info behave when copied and moved. The expected hashes are recomputed by
 * boost_reference instead of being stored as constants. The last test carries one info object
 * through copy, move, assignment and self-assignment, so each step relies on the state left by the
 * step before.
 */
#include "power/pdev/categories/pdev_pe_category.h"

#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>
#include <utility>

namespace {

UTN_MICRO_TNODES_ENUM key(int32_t value) { return static_cast<UTN_MICRO_TNODES_ENUM>(value); }

// The reference: Boost's hash_combine over key then value of each pair.
std::size_t boost_reference(const PDEV_ATTRIBUTE_MAP& attribute_map) {
  // An empty map never enters the loop, so its reference hash is this starting 0.
  std::size_t seed = 0;
  for (const auto& [k, v] : attribute_map) {
    // hash_combine depends on order: combining the value before the key would give another result.
    boost::hash_combine(seed, k);
    boost::hash_combine(seed, v);
  }
  return seed;
}

TEST(PdevAttributeMapHash, MatchesTheBoostReferenceAndEquality) {
  const PDEV_ATTRIBUTE_MAP empty;
  const PDEV_ATTRIBUTE_MAP one = {{key(1000001), key(1000002)}};
  const PDEV_ATTRIBUTE_MAP two = {{key(1000003), key(-1)}, {key(517), key(1000004)}};
  // Same pairs as `two`, inserted in reverse. Equal maps must hash alike, or a hashed container
  // would miss a stored key.
  PDEV_ATTRIBUTE_MAP two_other_order;
  two_other_order[key(517)] = key(1000004);
  two_other_order[key(1000003)] = key(-1);
  // Differs from `two` in one value only (1000005 for 1000004), so a hash that skipped values
  // would be caught.
  const PDEV_ATTRIBUTE_MAP two_other_value = {{key(1000003), key(-1)}, {key(517), key(1000005)}};

  const PDEV_ATTRIBUTE_MAP_HASH hash;
  EXPECT_EQ(hash(empty), 0u);
  for (const PDEV_ATTRIBUTE_MAP* map : {&empty, &one, &two, &two_other_value}) {
    EXPECT_EQ(hash(*map), boost_reference(*map));
  }
  EXPECT_EQ(two, two_other_order);
  EXPECT_EQ(hash(two), hash(two_other_order));
  EXPECT_NE(two, two_other_value);
  EXPECT_NE(hash(two), hash(two_other_value));
  EXPECT_NE(empty, one);
}

TEST(PdevPeCategory, RefersToThePathAndKeepsTheGivenCategory) {
  const PDEV_CATEGORY_PATH path = {PE_HIER_CATEGORY_ENUM(3), PE_HIER_CATEGORY_ENUM(5),
                                   PE_HIER_CATEGORY_ENUM(9)};
  // With three entries, size() - 2 is index 1, so the category is 5, neither the first nor the
  // last of the path.
  const PDEV_PE_CATEGORY category(path, path[path.size() - 2]);
  const PDEV_PE_CATEGORY copy = category;
  // Addresses are compared, not contents: the category refers to the caller's path, which must
  // therefore outlive the category and its copies.
  EXPECT_EQ(&category.category_path, &path);
  EXPECT_EQ(&copy.category_path, &path);
  EXPECT_EQ(copy.category, PE_HIER_CATEGORY_ENUM(5));
}

TEST(PdevPeCategoryInfo, CopiesAndMovesMemberWise) {
  PDEV_PE_CATEGORY_INFO info;
  EXPECT_FALSE(info.is_attribute_dependent);
  EXPECT_TRUE(info.category_paths.empty());

  info.is_attribute_dependent = true;
  info.category_paths[{{key(1000001), key(1000002)}}] = {PE_HIER_CATEGORY_ENUM(1), PE_HIER_CATEGORY_ENUM(2)};
  PDEV_PE_CATEGORY_INFO copy(info);
  EXPECT_TRUE(copy.is_attribute_dependent);
  EXPECT_EQ(copy.category_paths, info.category_paths);

  PDEV_PE_CATEGORY_INFO moved(std::move(copy));
  EXPECT_EQ(moved.category_paths, info.category_paths);
  // A move empties the source's map but leaves its flag as it was.
  EXPECT_TRUE(copy.is_attribute_dependent);  // NOLINT(bugprone-use-after-move): the state is specified
  EXPECT_TRUE(copy.category_paths.empty());

  copy = info;
  EXPECT_EQ(copy.category_paths, info.category_paths);
  PDEV_PE_CATEGORY_INFO assigned;
  assigned = std::move(copy);
  EXPECT_TRUE(assigned.is_attribute_dependent);
  EXPECT_TRUE(copy.category_paths.empty());  // NOLINT(bugprone-use-after-move)

  PDEV_PE_CATEGORY_INFO& self = assigned;
  // Self-assignment, by copy and then by move, must keep the map; a move that cleared its source
  // without checking would empty it here.
  assigned = self;
  assigned = std::move(self);
  EXPECT_EQ(assigned.category_paths, info.category_paths);
}

}  // namespace
