// A memo of tree key -> hierarchy category for the duration of one die-model
// parse, on the parsing thread.
//
// A parse converts the same few thousand keys (categories, molecules) to
// categories hundreds of thousands of times; each conversion takes the key
// registry's and the category table's locks and hashes the name. While a
// PDEV_CATEGORY_MEMO lives, get_pe_hier_category_enum answers a key it has
// converted before from the memo. A conversion that fails is never recorded
// (it stops the run), so every message and its place stay as they were.
#pragma once

#include <cstdint>
#include <vector>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"

class PDEV_CATEGORY_MEMO {
 public:
  // Becomes the thread's memo until destroyed (an enclosing one is kept and
  // comes back then).
  PDEV_CATEGORY_MEMO() noexcept;
  ~PDEV_CATEGORY_MEMO();
  PDEV_CATEGORY_MEMO(const PDEV_CATEGORY_MEMO&) = delete;
  PDEV_CATEGORY_MEMO& operator=(const PDEV_CATEGORY_MEMO&) = delete;

  // The thread's memo, or null outside a parse.
  static PDEV_CATEGORY_MEMO* active() noexcept;

  // The category recorded for `key`; false when there is none.
  bool find(UTN_MICRO_TNODES_ENUM key, PE_HIER_CATEGORY_ENUM* category) const noexcept {
    if (m_slots.empty()) return false;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home(key, mask);; i = (i + 1) & mask) {
      const SLOT& slot = m_slots[i];
      if (!slot.used) return false;
      if (slot.key == key) {
        *category = slot.category;
        return true;
      }
    }
  }

  void add(UTN_MICRO_TNODES_ENUM key, PE_HIER_CATEGORY_ENUM category);

 private:
  struct SLOT {
    UTN_MICRO_TNODES_ENUM key = UTN_MICRO_TNODES_INVALID;
    PE_HIER_CATEGORY_ENUM category = PE_HIER_CATEGORY_INVALID;
    bool used = false;
  };
  static std::size_t home(UTN_MICRO_TNODES_ENUM key, std::size_t mask) noexcept {
    return static_cast<std::size_t>(static_cast<uint32_t>(key) * 0x9E3779B1u) & mask;
  }

  std::vector<SLOT> m_slots;  // open addressing, load factor <= 0.5
  std::size_t m_used = 0;
  PDEV_CATEGORY_MEMO* m_previous;
};
