/*
 * Implements a set of category numbers by linear probing, and the order of categories by name.
 * Inserting and reserving keep at least half the slots free, which is what lets each probe loop
 * end. Members are not removed singly, so a probe may stop at the first free slot.
 */
#include "power/pdev/categories/pdev_category_index.h"

#include <cstring>

bool PDEV_CATEGORY_SET::contains(PE_HIER_CATEGORY_ENUM category) const noexcept {
  if (m_slots.empty()) return false;
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = home(category);; i = (i + 1) & mask) {
    if (m_slots[i] == category) return true;
    if (m_slots[i] == k_empty) return false;
  }
}

bool PDEV_CATEGORY_SET::insert(PE_HIER_CATEGORY_ENUM category) {
  // 64 slots take 32 members; the 33rd gives 2 * 33 > 64 and doubles them to 128.
  if (2 * (m_size + 1) > m_slots.size()) grow_to(m_slots.empty() ? 64 : 2 * m_slots.size());
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(category);
  while (m_slots[i] != k_empty) {
    if (m_slots[i] == category) return false;
    i = (i + 1) & mask;
  }
  m_slots[i] = category;
  ++m_size;
  return true;
}

void PDEV_CATEGORY_SET::reserve_more(std::size_t count) {
  std::size_t slots = m_slots.empty() ? 64 : m_slots.size();
  while (2 * (m_size + count) > slots) slots *= 2;
  if (slots != m_slots.size()) grow_to(slots);
}

void PDEV_CATEGORY_SET::clear() noexcept {
  m_slots.clear();
  m_size = 0;
}

std::size_t PDEV_CATEGORY_SET::home(int32_t value) const noexcept {
  // The mask works as a modulo only because the slot count is a power of two; the slot array must
  // not be empty here.
  return static_cast<std::size_t>(static_cast<uint32_t>(value) * 0x9E3779B1u) & (m_slots.size() - 1);
}

void PDEV_CATEGORY_SET::grow_to(std::size_t slots) {
  std::vector<int32_t> old(slots, k_empty);
  old.swap(m_slots);
  const std::size_t mask = m_slots.size() - 1;
  for (const int32_t value : old) {
    if (value == k_empty) continue;
    std::size_t i = home(value);
    while (m_slots[i] != k_empty) i = (i + 1) & mask;
    m_slots[i] = value;
  }
}

bool PDEV_CATEGORY_NAME_ORDER::operator()(PE_HIER_CATEGORY_ENUM a, PE_HIER_CATEGORY_ENUM b) const {
  const int order = std::strcmp(pe_get_pe_hier_category_name(a), pe_get_pe_hier_category_name(b));
  return order != 0 ? order < 0 : a < b;
}
