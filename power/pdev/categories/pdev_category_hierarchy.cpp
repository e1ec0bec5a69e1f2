// Parsing the category hierarchy of one die model.
#include <string>
#include <unordered_map>
#include <vector>

#include "power/pdev/categories/pdev_category_memo.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_sprintf.h"
#include "power/pdev/pdev_configuration_rollback.h"
#include "power/pdev/pdev_manager.h"

UTN_DAG_NODE PDEV_MANAGER::get_znum_category_root(UTN_MICRO_TNODES_ENUM znum,
                                                  const std::string& model_configuration_name) {
  if (pdev_loads_configuration(model_configuration_name, m_model_configuration_name)) {
    load_model_configuration(model_configuration_name);
  }
  const std::string model_id =
      get_model_id_for_die(znum, UTN_MICRO_TNODES_CATEGORY_MODEL_TYPE, model_configuration_name);
  UTN_DAG_NODE znum_category_root =
      m_tnode_loader->fetch_micro_tnodes_dag(utn_get_debug_string(znum), model_id, "category").get_root();
  PDEV_ASSERT(znum_category_root != nullptr);
  return znum_category_root;
}

void PDEV_MANAGER::parse_molecule_categories_in_die_model(UTN_DAG_NODE znum_category_root,
                                                          UTN_MICRO_TNODES_ENUM znum,
                                                          const std::string& model_id) {
  // Key-to-category conversions are remembered for the parse (the same keys
  // recur in every path).
  PDEV_CATEGORY_MEMO memo;
  parse_default_categories_in_die(znum_category_root, znum);
  PDEV_ASSERT(!m_default_categories.empty());

  auto& category_cache = m_category_cache[znum][model_id];
  PDEV_ASSERT(category_cache.empty());

  const std::string znum_name = utn_get_debug_string(znum);
  UTN_DAG_NODE hierarchy_node = znum_category_root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
  if (hierarchy_node == nullptr) {
    PDEV_INTERNAL_ERROR(pdev_sprintf("Could not find category_hierarchy for zNumber %s", znum_name.c_str()));
  }
  if (hierarchy_node.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY) != nullptr) {
    PDEV_INTERNAL_ERROR("zNumber:" + znum_name +
                        "- Cannot have LEAF_CATEGORY tag as a child of CATEGORY_HIERARCHY tag.");
  }

  std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> parent_map;
  std::vector<UTN_DAG_NODE> stack;

  UTN_DAG_NODE root_category_tag_node = hierarchy_node.get_child(UTN_MICRO_TNODES_ROOT_CATEGORY);
  PDEV_ASSERT(root_category_tag_node != nullptr);
  if (root_category_tag_node.get_children().empty()) {
    PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - No root categories defined.");
  }
  for (UTN_DAG_NODE root_entry : root_category_tag_node.get_children()) {
    const UTN_MICRO_TNODES_ENUM root_category = root_entry.key();
    UTN_DAG_NODE root_category_node_under_category_hierarchy_tag = hierarchy_node.get_child(root_category);
    PDEV_ASSERT(root_category_node_under_category_hierarchy_tag != nullptr);
    auto recorded = m_category_parent_map.find(root_category);
    if (recorded != m_category_parent_map.end() && recorded->second != UTN_MICRO_TNODES_INVALID) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Root category " + utn_get_debug_string(root_category) +
                          " previously found to be a non-root category with parent " +
                          utn_get_debug_string(recorded->second) + ".");
    }
    m_category_parent_map[root_category] = UTN_MICRO_TNODES_INVALID;
    parent_map[root_category] = UTN_DAG_NODE();
    stack.push_back(root_category_node_under_category_hierarchy_tag);
    m_root_categories.insert(get_pe_hier_category_enum(root_category));
  }
  PDEV_ASSERT(!m_root_categories.empty());

  while (!stack.empty()) {
    UTN_DAG_NODE curr_node = stack.back();
    stack.pop_back();
    const UTN_MICRO_TNODES_ENUM category_key = curr_node.key();
    PDEV_ASSERT(!curr_node->is_leaf());

    bool has_molecules = false;
    UTN_DAG_NODE leaf_category_node = curr_node.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    if (leaf_category_node != nullptr) {
      has_molecules = true;
      parse_leaf_category_node(znum, leaf_category_node, curr_node, parent_map, category_cache);
    }
    std::unordered_set<PE_HIER_CATEGORY_ENUM>& child_set =
        m_category_hierarchy.try_emplace(get_pe_hier_category_enum(category_key)).first->second;

    bool has_child_categories = false;
    for (UTN_DAG_NODE child : curr_node.get_children()) {
      const UTN_MICRO_TNODES_ENUM child_category = child.key();
      if (child_category == UTN_MICRO_TNODES_LEAF_CATEGORY) continue;
      if (!child.is_leaf()) {
        PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Child catgegory " +
                            utn_get_debug_string(child_category) + " under parent category " +
                            utn_get_debug_string(category_key) + " has an unexpected child node.");
      }
      has_child_categories = true;
      UTN_DAG_NODE child_node = hierarchy_node.get_child(child_category);
      if (child_node == nullptr) {
        PDEV_INTERNAL_ERROR(
            "zNumber:" + znum_name + " - Category " + utn_get_debug_string(child_category) +
            " not found under CATEGORY_HIERARCHY tag. No subcategories or molecules under this "
            "category have been defined.");
      }
      PDEV_ASSERT(parent_map.find(child_category) == parent_map.end());
      auto recorded = m_category_parent_map.find(child_category);
      if (recorded != m_category_parent_map.end() && recorded->second != category_key) {
        PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " -  Category " + utn_get_debug_string(child_category) +
                            " has inconsistent parent category: Old " +
                            utn_get_debug_string(recorded->second) +
                            ", New: " + utn_get_debug_string(category_key) +
                            ". Please ensure a given category has the same parent category across all "
                            "zNumbers/model IDs it belongs to");
      }
      m_category_parent_map[child_category] = category_key;
      parent_map[child_category] = curr_node;
      stack.push_back(child_node);
      child_set.insert(get_pe_hier_category_enum(child_category));
    }
    if (!has_molecules && !has_child_categories) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Category " + utn_get_debug_string(category_key) +
                          " has no subcategories or molecules under this category defined.");
    }
  }

  for (PE_HIER_CATEGORY_ENUM root : m_root_categories) {
    int state = -1;
    all_branches_in_defaults(root, state);
  }
}
