// Tree keys to hierarchy categories, by name.
#include <algorithm>
#include <string>
#include <vector>

#include "power/pdev/categories/pdev_category_memo.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/pdev_manager.h"

namespace {

thread_local PDEV_CATEGORY_MEMO* t_active_memo = nullptr;

}  // namespace

PDEV_CATEGORY_MEMO::PDEV_CATEGORY_MEMO() noexcept : m_previous(t_active_memo) { t_active_memo = this; }

PDEV_CATEGORY_MEMO::~PDEV_CATEGORY_MEMO() { t_active_memo = m_previous; }

PDEV_CATEGORY_MEMO* PDEV_CATEGORY_MEMO::active() noexcept { return t_active_memo; }

void PDEV_CATEGORY_MEMO::add(UTN_MICRO_TNODES_ENUM key, PE_HIER_CATEGORY_ENUM category) {
  if (2 * (m_used + 1) > m_slots.size()) {
    std::vector<SLOT> old(std::max<std::size_t>(1024, 2 * m_slots.size()));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const SLOT& slot : old) {
      if (!slot.used) continue;
      std::size_t i = home(slot.key, mask);
      while (m_slots[i].used) i = (i + 1) & mask;
      m_slots[i] = slot;
    }
  }
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(key, mask);
  while (m_slots[i].used) {
    if (m_slots[i].key == key) return;
    i = (i + 1) & mask;
  }
  m_slots[i] = SLOT{key, category, true};
  ++m_used;
}

PE_HIER_CATEGORY_ENUM PDEV_MANAGER::get_pe_hier_category_enum(UTN_MICRO_TNODES_ENUM key) const {
  PDEV_CATEGORY_MEMO* const memo = PDEV_CATEGORY_MEMO::active();
  PE_HIER_CATEGORY_ENUM remembered;
  if (memo != nullptr && memo->find(key, &remembered)) return remembered;
  const char* name = utn_get_debug_string(key);
  const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name);
  if (category == PE_HIER_CATEGORY_INVALID) {
    PDEV_INTERNAL_ERROR(std::string("Cannot convert UTN enum ") + name +
                        "to PE_HIER_CATEGORY_ENUM. Please make sure an enum for this PE is defined in "
                        "vortane/tools/atmgen/pe_enums.enu");
  }
  if (memo != nullptr) memo->add(key, category);
  return category;
}
