// Attribute maps and category paths, built by walking parent links upward.
#include <algorithm>
#include <string>

#include "power/pdev/categories/pdev_attribute_climb.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/pdev_manager.h"

void PDEV_MANAGER::build_attribute_map(
    UTN_DAG_NODE attribute_leaf, const std::unordered_map<UTN_DAG_NODE, UTN_DAG_NODE>& attribute_parent_map,
    std::map<UTN_MICRO_TNODES_ENUM, UTN_MICRO_TNODES_ENUM>& attribute_map) const {
  attribute_map.clear();
  // No leaf: the map stays empty, and the check that it is not fails.
  if (attribute_leaf == nullptr) PDEV_REPORT_CONDITION(attribute_map.size() > 0);
  pdev_climb_attribute_pairs(
      attribute_leaf, [&](UTN_DAG_NODE node) { return attribute_parent_map.at(node); }, attribute_map);
  PDEV_ASSERT(attribute_map.size() > 0);
}

// Collects categories from the innermost up, then reverses them: C under B under A is gathered as
// C, B, A and becomes A, B, C, with the molecule added last.
void PDEV_MANAGER::build_category_path(
    UTN_DAG_NODE category_node, UTN_MICRO_TNODES_ENUM molecule,
    const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE>& parent_map,
    std::vector<PE_HIER_CATEGORY_ENUM>& category_path) const {
  category_path.clear();
  // Ends only at a null parent, so the outermost category needs an entry holding a null node; a
  // key without an entry makes at() throw.
  for (UTN_DAG_NODE node = category_node; node != nullptr; node = parent_map.at(node.key())) {
    category_path.push_back(get_pe_hier_category_enum(node.key()));
  }
  // Checked before the molecule is added, since after that the path could never be empty.
  PDEV_ASSERT(category_path.size() > 0);
  std::reverse(category_path.begin(), category_path.end());
  category_path.push_back(get_pe_hier_category_enum(molecule));
}
