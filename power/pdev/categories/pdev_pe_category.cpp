/*
 * Builds, copies and moves the records that carry category paths: one only binds a reference to a
 * path held elsewhere, the other owns its map of paths. Both moves take the map and then empty the
 * source explicitly, while the source's flag stays as it was.
 */
#include "power/pdev/categories/pdev_pe_category.h"

#include <utility>

PDEV_PE_CATEGORY::PDEV_PE_CATEGORY(const PDEV_CATEGORY_PATH& path, PE_HIER_CATEGORY_ENUM category)
    : category_path(path), category(category) {}

PDEV_PE_CATEGORY_INFO::PDEV_PE_CATEGORY_INFO() : is_attribute_dependent(false) {}

PDEV_PE_CATEGORY_INFO::PDEV_PE_CATEGORY_INFO(const PDEV_PE_CATEGORY_INFO& other) = default;

PDEV_PE_CATEGORY_INFO::PDEV_PE_CATEGORY_INFO(PDEV_PE_CATEGORY_INFO&& other) noexcept
    : is_attribute_dependent(other.is_attribute_dependent), category_paths(std::move(other.category_paths)) {
  // A moved-from standard map is only "valid but unspecified"; callers rely on empty.
  other.category_paths.clear();
}

PDEV_PE_CATEGORY_INFO& PDEV_PE_CATEGORY_INFO::operator=(const PDEV_PE_CATEGORY_INFO& other) {
  if (this != &other) {
    is_attribute_dependent = other.is_attribute_dependent;
    category_paths = other.category_paths;
  }
  return *this;
}

PDEV_PE_CATEGORY_INFO& PDEV_PE_CATEGORY_INFO::operator=(PDEV_PE_CATEGORY_INFO&& other) noexcept {
  // Without this test a self-move would reach the clear() below and lose the record's own paths.
  if (this != &other) {
    is_attribute_dependent = other.is_attribute_dependent;
    category_paths = std::move(other.category_paths);
    other.category_paths.clear();
  }
  return *this;
}

PDEV_PE_CATEGORY_INFO::~PDEV_PE_CATEGORY_INFO() = default;
