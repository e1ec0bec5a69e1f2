// The die rail behind a power-management rail of a supply tree.
#include <string>
#include <utility>
#include <vector>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_range.h"
#include "power/pdev/pdev_manager.h"

// Walks a supply tree from the supply map to the rail's micro tree and reads two leaves there: the
// die rail's name, returned as enum and text, and a number that tells whether a regulator is
// present. A micro tree directly under the rail is used as it stands. Otherwise the single
// instance tree is descended, by the caller's path or by first branches, and
// instance_path_followed becomes true only for the caller's path.
std::pair<UTN_MICRO_TNODES_ENUM, std::string> PDEV_MANAGER::get_die_bump_rail(
    UTN_MICRO_TNODES_ENUM pm_rail, UTN_DAG_NODE supply_node,
    const std::vector<UTN_MICRO_TNODES_ENUM>& inst_path_to_pm, bool& regulator_present,
    bool& instance_path_followed, bool follow_first_branch) const {
  PDEV_ASSERT(pm_rail != UTN_MICRO_TNODES_INVALID);
  UTN_DAG_NODE pm_rail_tree = supply_node.move_to_dag_branch({UTN_MICRO_TNODES_SUPPLY_MAP, pm_rail});
  PDEV_ASSERT(pm_rail_tree != nullptr && !pm_rail_tree->is_leaf());

  UTN_DAG_NODE micro_tree = pm_rail_tree.get_child(UTN_MICRO_TNODES_RAIL_MICRO_TREE);
  instance_path_followed = false;
  if (micro_tree == nullptr) {
    micro_tree = pm_rail_tree.get_child(UTN_MICRO_TNODES_INSTANCE_MICRO_TREES);
    PDEV_ASSERT(micro_tree != nullptr);
    {
      // With exactly one child required, taking the front one cannot pass over another instance
      // tree.
      const UTN_CHILD_RANGE children = micro_tree.get_children();
      PDEV_ASSERT(children.size() == 1);
      micro_tree = pdev_range_front(children);
      PDEV_ASSERT(micro_tree != nullptr);
    }
    if (!follow_first_branch) {
      PDEV_ASSERT(!inst_path_to_pm.empty());
      instance_path_followed = true;
      // The path is followed from the child just entered, not from the rail; its end is checked
      // once both branches have joined.
      micro_tree = micro_tree.move_to_dag_branch(inst_path_to_pm);
    } else {
      // Down by first branches to the node whose children are leaves.
      while (true) {
        PDEV_ASSERT(micro_tree != nullptr && !micro_tree->is_leaf());
        const UTN_CHILD_RANGE children = micro_tree.get_children();
        PDEV_ASSERT(!children.empty());
        // The first child speaks for the whole level, and the loop below holds its siblings to the
        // same kind. The walk must stop on the parent of the leaves, because the die rail and the
        // regulator are read as its children.
        const bool children_are_leaves = pdev_range_front(children).is_leaf();
        for (UTN_DAG_NODE next_hop : children) {
          PDEV_ASSERT(next_hop != nullptr);
          if (children_are_leaves) {
            PDEV_ASSERT(next_hop->is_leaf());
          } else {
            PDEV_ASSERT(!next_hop->is_leaf());
          }
        }
        if (children_are_leaves) break;
        micro_tree = pdev_range_front(children);
      }
    }
  }
  PDEV_ASSERT(micro_tree != nullptr && !micro_tree->is_leaf());

  UTN_DAG_NODE die_rail_tree = micro_tree.get_child(UTN_MICRO_TNODES_DIE_RAIL);
  PDEV_ASSERT(die_rail_tree != nullptr && die_rail_tree->is_leaf());
  const UTN_VARIANT die_rail_variant = die_rail_tree.get_stored_value();
  PDEV_ASSERT(die_rail_variant.holds_string());
  std::pair<UTN_MICRO_TNODES_ENUM, std::string> die_rail;
  die_rail.second = die_rail_variant.get_string();
  // The enum is looked up from the text just read, so both halves of the pair name the same rail.
  die_rail.first = utn_get_utn_micro_tnodes_enum_by_string(die_rail.second);
  PDEV_ASSERT(die_rail.first != UTN_MICRO_TNODES_INVALID);

  UTN_DAG_NODE regulator_tree = micro_tree.get_child(UTN_MICRO_TNODES_REGULATOR);
  PDEV_ASSERT(regulator_tree != nullptr && regulator_tree->is_leaf());
  // A text leaf holds no float: stop here rather than let the conversion throw.
  const UTN_VARIANT regulator_variant = regulator_tree.get_data();
  PDEV_ASSERT(regulator_variant.holds_float());
  const float regulator = regulator_variant.get_float();
  // A NaN counts as present: it differs from 0.
  regulator_present = !(regulator == 0.0f);
  return die_rail;
}
