// Whether a power-management rail is instance based, cached per four keys.
#include <vector>

#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_locked_operation.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "power/pdev/pdev_manager.h"

namespace {

// Erases a freshly inserted cache entry unless dismissed: when a report
// unwinds through the caller (a throwing handler), the entry of a rail whose
// tree could not be read must not survive with its provisional answer.
template <class MAP>
class ERASE_UNLESS_DISMISSED {
 public:
  ERASE_UNLESS_DISMISSED(MAP& map, typename MAP::iterator entry) : m_map(map), m_entry(entry) {}
  ~ERASE_UNLESS_DISMISSED() {
    if (!m_dismissed) m_map.erase(m_entry);
  }
  ERASE_UNLESS_DISMISSED(const ERASE_UNLESS_DISMISSED&) = delete;
  ERASE_UNLESS_DISMISSED& operator=(const ERASE_UNLESS_DISMISSED&) = delete;
  void dismiss() { m_dismissed = true; }

 private:
  MAP& m_map;
  typename MAP::iterator m_entry;
  bool m_dismissed = false;
};

}  // namespace

bool PDEV_MANAGER::is_pm_rail_instance_based(UTN_MICRO_TNODES_ENUM die_znumber, UTN_MICRO_TNODES_ENUM topcell,
                                             UTN_MICRO_TNODES_ENUM pm, UTN_MICRO_TNODES_ENUM pm_rail,
                                             UTN_DAG_NODE supply_node) {
  return pdev_run_locked([&]() -> bool {
    PDEV_ASSERT(die_znumber != UTN_MICRO_TNODES_INVALID);
    PDEV_ASSERT(topcell != UTN_MICRO_TNODES_INVALID);
    PDEV_ASSERT(pm != UTN_MICRO_TNODES_INVALID);
    PDEV_ASSERT(pm_rail != UTN_MICRO_TNODES_INVALID);

    std::vector<UTN_MICRO_TNODES_ENUM> key = {die_znumber, topcell, pm, pm_rail};
    auto cached = m_pm_rail_instance_based_cache.find(key);
    if (cached != m_pm_rail_instance_based_cache.end()) return cached->second;

    auto result = m_pm_rail_instance_based_cache.insert({std::move(key), true});
    PDEV_ASSERT(result.second);
    ERASE_UNLESS_DISMISSED<decltype(m_pm_rail_instance_based_cache)> rollback(m_pm_rail_instance_based_cache,
                                                                              result.first);
    UTN_DAG_NODE pm_rail_tree = supply_node.move_to_dag_branch({UTN_MICRO_TNODES_SUPPLY_MAP, pm_rail});
    PDEV_ASSERT(pm_rail_tree != nullptr && !pm_rail_tree->is_leaf());
    if (pm_rail_tree.get_child(UTN_MICRO_TNODES_RAIL_MICRO_TREE) != nullptr) result.first->second = false;
    rollback.dismiss();
    return result.first->second;
  });
}
