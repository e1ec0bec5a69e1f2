// Parsing the category hierarchy of one die model.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/pdev/categories/pdev_category_index.h"
#include "power/pdev/categories/pdev_category_tables.h"
#include "power/pdev/categories/pdev_die_model_parse.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_sprintf.h"
#include "power/pdev/pdev_configuration_rollback.h"
#include "power/pdev/pdev_manager.h"

namespace {

// Makes `parse` the manager's parse in progress for its scope.
class PDEV_ACTIVE_PARSE {
 public:
  // `parse` must outlive this object: the index keeps its bare address, not a copy.
  PDEV_ACTIVE_PARSE(PDEV_CATEGORY_INDEX& index, PDEV_DIE_MODEL_PARSE& parse) : m_index(index) {
    m_index.active_parse = &parse;
  }
  // Runs on every way out of the scope, unwinding included, so the index is not left pointing at a
  // parse that has ended. It resets to null, not to an earlier value, so parses must not nest.
  ~PDEV_ACTIVE_PARSE() { m_index.active_parse = nullptr; }
  // A copy would clear the pointer at its own end, while the parse still runs.
  PDEV_ACTIVE_PARSE(const PDEV_ACTIVE_PARSE&) = delete;
  PDEV_ACTIVE_PARSE& operator=(const PDEV_ACTIVE_PARSE&) = delete;

 private:
  PDEV_CATEGORY_INDEX& m_index;
};

// The entries of `parent_map` on the way from `category` up to its root:
// all that the leaf parser reads of it, at the cost of the depth instead of
// the whole map.
std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> chain_to_root(
    UTN_MICRO_TNODES_ENUM category,
    const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE>& parent_map) {
  // With root A, its child B and B's child C, a call for C yields C to B's node, B to A's node and
  // A to null. `category` and its ancestors must already be in `parent_map`, since at() throws on
  // a missing key.
  std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> chain;
  for (UTN_MICRO_TNODES_ENUM key = category;;) {
    const UTN_DAG_NODE parent = parent_map.at(key);
    chain.emplace(key, parent);
    if (parent == nullptr) break;
    key = parent.key();
  }
  return chain;
}

}  // namespace

UTN_DAG_NODE PDEV_MANAGER::get_znum_category_root(UTN_MICRO_TNODES_ENUM znum,
                                                  const std::string& model_configuration_name) {
  // The configuration comes first, so that the model ID and the tree below are asked for with it
  // loaded.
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

// Everything the die model adds goes to a PDEV_DIE_MODEL_PARSE first and
// into the manager's containers only once the coverage check has passed.
// The checks below name the containers they are about.
void PDEV_MANAGER::parse_molecule_categories_in_die_model(UTN_DAG_NODE znum_category_root,
                                                          UTN_MICRO_TNODES_ENUM znum,
                                                          const std::string& model_id) {
  // Without any hierarchy the containers were emptied (a derived manager
  // may start them afresh): so is the index kept beside them.
  if (m_category_hierarchy.empty()) {
    m_category_index->clear();
    m_category_tables->forget_all();
  }
  PDEV_DIE_MODEL_PARSE parse(m_default_categories, m_root_categories, m_category_hierarchy,
                             m_category_parent_map, m_category_cache, *m_category_index);
  const PDEV_ACTIVE_PARSE active(*m_category_index, parse);

  parse_default_categories_in_die(znum_category_root, znum);
  if (!parse.has_defaults()) PDEV_REPORT_CONDITION(!m_default_categories.empty());

  // The entry this parse fills is its own; the one it will replace must be
  // empty (or absent).
  PDEV_DIE_MODEL_CACHE& category_cache = parse.cache();
  const PDEV_DIE_MODEL_CACHE* cached = parse.committed_cache(znum, model_id);
  if (cached != nullptr && !cached->empty()) PDEV_REPORT_CONDITION(category_cache.empty());

  const std::string znum_name = utn_get_debug_string(znum);
  UTN_DAG_NODE hierarchy_node = znum_category_root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
  if (hierarchy_node == nullptr) {
    PDEV_INTERNAL_ERROR(pdev_sprintf("Could not find category_hierarchy for zNumber %s", znum_name.c_str()));
  }
  if (hierarchy_node.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY) != nullptr) {
    PDEV_INTERNAL_ERROR("zNumber:" + znum_name +
                        "- Cannot have LEAF_CATEGORY tag as a child of CATEGORY_HIERARCHY tag.");
  }

  parse.count_topcell_entries(hierarchy_node);
  parse.start_table(znum, model_id);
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
    UTN_MICRO_TNODES_ENUM recorded_parent;
    if (parse.find_parent(root_category, recorded_parent) && recorded_parent != UTN_MICRO_TNODES_INVALID) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Root category " + utn_get_debug_string(root_category) +
                          " previously found to be a non-root category with parent " +
                          utn_get_debug_string(recorded_parent) + ".");
    }
    parse.set_parent(root_category, UTN_MICRO_TNODES_INVALID);
    parent_map[root_category] = UTN_DAG_NODE();
    stack.push_back(root_category_node_under_category_hierarchy_tag);
    parse.add_root(get_pe_hier_category_enum(root_category));
  }
  if (!parse.has_roots()) PDEV_REPORT_CONDITION(!m_root_categories.empty());

  while (!stack.empty()) {
    UTN_DAG_NODE curr_node = stack.back();
    stack.pop_back();
    const UTN_MICRO_TNODES_ENUM category_key = curr_node.key();
    PDEV_ASSERT(!curr_node->is_leaf());

    bool has_molecules = false;
    UTN_DAG_NODE leaf_category_node = curr_node.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    if (leaf_category_node != nullptr) {
      has_molecules = true;
      parse_leaf_category_node(znum, leaf_category_node, curr_node, chain_to_root(category_key, parent_map),
                               category_cache);
    }
    PDEV_DIE_MODEL_PARSE::CHILDREN children = parse.children_of(get_pe_hier_category_enum(category_key));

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
      UTN_MICRO_TNODES_ENUM recorded_parent;
      if (parse.find_parent(child_category, recorded_parent) && recorded_parent != category_key) {
        PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " -  Category " + utn_get_debug_string(child_category) +
                            " has inconsistent parent category: Old " +
                            utn_get_debug_string(recorded_parent) +
                            ", New: " + utn_get_debug_string(category_key) +
                            ". Please ensure a given category has the same parent category across all "
                            "zNumbers/model IDs it belongs to");
      }
      parse.set_parent(child_category, category_key);
      parent_map[child_category] = curr_node;
      stack.push_back(child_node);
      parse.add_child_category(children, get_pe_hier_category_enum(child_category));
    }
    if (!has_molecules && !has_child_categories) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Category " + utn_get_debug_string(category_key) +
                          " has no subcategories or molecules under this category defined.");
    }
  }

  // Coverage over the roots of every die model parsed so far, this one's
  // included, by name.
  parse.prepare_coverage_walk();
  for (PE_HIER_CATEGORY_ENUM root : parse.roots_by_name()) {
    int state = -1;
    all_branches_in_defaults(root, state);
  }
  // The die model's table, on the entry the commit moves in whole (its
  // infos keep their places), and room for it: all that may run out of
  // memory comes before the commit.
  std::unique_ptr<const pdev::core::CategoryTable> table = parse.finish_table();
  m_category_tables->reserve_one(znum);
  parse.commit(znum, model_id);
  m_category_tables->add(std::move(table));
}
