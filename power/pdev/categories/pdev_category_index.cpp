#include "power/pdev/categories/pdev_category_index.h"

#include <algorithm>
#include <cstring>

bool PDEV_CATEGORY_SET::insert(PE_HIER_CATEGORY_ENUM category) {
  if (contains(category)) return false;
  reserve_more(1);
  m_index.insert(hash(category), static_cast<uint32_t>(m_members.size()));
  m_members.push_back(category);
  return true;
}

void PDEV_CATEGORY_SET::reserve_more(std::size_t count) {
  // Both or neither: the index first, then the members (a failed reserve of
  // the members leaves the index with room it does not use, and nothing else).
  m_index.reserve(count);
  if (m_members.capacity() < m_members.size() + count)
    m_members.reserve(std::max(m_members.size() + count, 2 * m_members.size()));
}

void PDEV_CATEGORY_SET::clear() noexcept {
  m_index.release();
  m_members.clear();
}

bool PDEV_CATEGORY_NAME_ORDER::operator()(PE_HIER_CATEGORY_ENUM a, PE_HIER_CATEGORY_ENUM b) const {
  const int order = std::strcmp(pe_get_pe_hier_category_name(a), pe_get_pe_hier_category_name(b));
  return order != 0 ? order < 0 : a < b;
}
