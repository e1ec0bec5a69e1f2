// What the default-coverage walk needs of the parsed hierarchy, kept beside a
// manager's category containers so that the walk never goes through the
// molecules of the die models parsed before:
//  - per category, its children that have a hierarchy entry of their own
//    (its child categories, and molecules named like a category), by name;
//  - every molecule listed so far that had no entry when it was listed, so
//    that a category defined later under its name is found as the child of
//    the categories that list it.
// A die-model parse adds to it only when the whole parse has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/platform/common/hash.h"
#include "power/platform/common/hash_index.h"

class PDEV_DIE_MODEL_PARSE;

// A set of categories in flat arrays, on the platform's hash index: no
// allocation per member, for sets of hundreds of thousands.
class PDEV_CATEGORY_SET {
 public:
  bool contains(PE_HIER_CATEGORY_ENUM category) const noexcept {
    return m_index.find(hash(category), [&](uint32_t i) { return m_members[i] == category; }) !=
           platform_detail::HASH_INDEX::NONE;
  }
  // Adds `category`; answers whether it was new. Allocates when the set
  // grows, unless reserve_more made room.
  bool insert(PE_HIER_CATEGORY_ENUM category);
  // Makes room for `count` more members: as many inserts then allocate nothing.
  void reserve_more(std::size_t count);
  std::size_t size() const noexcept { return m_members.size(); }
  void clear() noexcept;

  // Calls `visit` with every member, in the order they were added.
  template <class VISIT>
  void for_each(VISIT visit) const {
    for (const PE_HIER_CATEGORY_ENUM member : m_members) visit(member);
  }

 private:
  static uint32_t hash(PE_HIER_CATEGORY_ENUM category) noexcept {
    return platform_detail::hash_number(static_cast<uint32_t>(category));
  }

  platform_detail::HASH_INDEX m_index;
  std::vector<PE_HIER_CATEGORY_ENUM> m_members;
};

// Orders categories by name (then by number, for names that are equal or
// missing), so that walks and messages do not depend on hash order or on
// the order in which a process met the names.
struct PDEV_CATEGORY_NAME_ORDER {
  bool operator()(PE_HIER_CATEGORY_ENUM a, PE_HIER_CATEGORY_ENUM b) const;
};

struct PDEV_CATEGORY_INDEX {
  using CHILD_LISTS = std::unordered_map<PE_HIER_CATEGORY_ENUM, std::vector<PE_HIER_CATEGORY_ENUM>>;

  // Category to its children that have an entry, sorted by name. A category
  // without any has no list.
  CHILD_LISTS child_categories;
  // Molecules listed while they had no entry.
  PDEV_CATEGORY_SET listed_molecules;
  // The parse running on the manager (under the library mutex), or null.
  PDEV_DIE_MODEL_PARSE* active_parse = nullptr;

  void clear() noexcept {
    child_categories.clear();
    listed_molecules.clear();
  }
};
