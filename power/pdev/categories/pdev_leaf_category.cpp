// The molecules that one category lists per topcell, plain or chosen by
// attribute values.
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_range.h"
#include "power/pdev/pdev_manager.h"

namespace {

// The walk of one attribute tree: every node's parent, in a flat list (the
// trees are a few nodes deep and wide), and the nodes still to expand.
struct ATTRIBUTE_WALK {
  static constexpr std::size_t MAX_NODES = 64;
  std::vector<std::pair<UTN_DAG_NODE, UTN_DAG_NODE>> parents;
  std::vector<UTN_DAG_NODE> stack;

  UTN_DAG_NODE parent_of(UTN_DAG_NODE node) const noexcept {
    for (auto entry = parents.rbegin(); entry != parents.rend(); ++entry) {
      if (entry->first == node) return entry->second;
    }
    return UTN_DAG_NODE();
  }
};

// The attribute combinations of the tree under `attribute_root`, in the
// order and with the maps of the general walk in parse_leaf_category_node
// (the same depth-first order; build_attribute_map's pairing of names and
// values), without its hash map of parents. False, with `maps` unusable,
// when the tree is not well formed (a value without an attribute name above
// it, or no combination at all; the general walk then reports the fault) or
// larger than MAX_NODES (the general walk then answers).
bool attribute_combinations(UTN_DAG_NODE attribute_root, ATTRIBUTE_WALK& walk,
                            std::vector<PDEV_ATTRIBUTE_MAP>& maps) {
  maps.clear();
  walk.parents.assign(1, {attribute_root, UTN_DAG_NODE()});
  walk.stack.assign(1, attribute_root);
  while (!walk.stack.empty()) {
    const UTN_DAG_NODE current = walk.stack.back();
    walk.stack.pop_back();
    for (UTN_DAG_NODE child : current.get_children()) {
      // parent_of scans the list: a tree beyond a few dozen nodes goes to
      // the general walk, whose cost stays linear.
      if (walk.parents.size() >= ATTRIBUTE_WALK::MAX_NODES) return false;
      walk.parents.emplace_back(child, current);
      if (!child.is_leaf()) {
        walk.stack.push_back(child);
        continue;
      }
      // Two levels per pass: a value, then the attribute name above it.
      PDEV_ATTRIBUTE_MAP attribute_map;
      UTN_DAG_NODE node = child;
      for (;;) {
        const UTN_MICRO_TNODES_ENUM value = node.key();
        node = walk.parent_of(node);
        if (node == nullptr) return false;
        attribute_map[node.key()] = value;
        node = walk.parent_of(node);
        if (node == nullptr) break;
      }
      maps.push_back(std::move(attribute_map));
    }
  }
  return !maps.empty();
}

}  // namespace

void PDEV_MANAGER::parse_leaf_category_node(
    UTN_MICRO_TNODES_ENUM znum, UTN_DAG_NODE leaf_category_node, UTN_DAG_NODE category_node,
    const std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE>& parent_map,
    std::unordered_map<UTN_MICRO_TNODES_ENUM,
                       std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>>& category_cache) {
  const UTN_MICRO_TNODES_ENUM category_key = category_node.key();
  const std::string znum_name = utn_get_debug_string(znum);
  if (leaf_category_node.get_children().empty()) {
    PDEV_INTERNAL_ERROR("zNumber:" + znum_name +
                        " - LEAF_CATEGORY tag listed with no children under category " +
                        utn_get_debug_string(category_key) + ".");
  }

  // The molecules of this category share the path down to it and join the
  // same set of children: both are looked up once, at the first molecule
  // that needs them (so that a fault is reported where it always was); a
  // molecule's path is then the shared one with its own category last.
  std::vector<PE_HIER_CATEGORY_ENUM> category_path;
  bool have_category_path = false;
  const auto path_for =
      [&](UTN_MICRO_TNODES_ENUM molecule,
          PE_HIER_CATEGORY_ENUM molecule_category) -> const std::vector<PE_HIER_CATEGORY_ENUM>& {
    if (!have_category_path) {
      build_category_path(category_node, molecule, parent_map, category_path);
      have_category_path = true;
    } else {
      category_path.back() = molecule_category;
    }
    return category_path;
  };
  std::unordered_set<PE_HIER_CATEGORY_ENUM>* category_children = nullptr;
  // Scratch of the attribute walks, reused from one molecule to the next.
  ATTRIBUTE_WALK attribute_walk;
  std::unordered_map<UTN_DAG_NODE, UTN_DAG_NODE> attribute_parent_map;
  std::vector<UTN_DAG_NODE> stack;
  std::vector<PDEV_ATTRIBUTE_MAP> new_attr_maps_for_molecule;
  // The category or one of its ancestors must be a default category; the
  // answer is the same for every topcell, so it is found once (a category
  // not covered stops the parse at its first topcell).
  bool covered = false;
  for (UTN_DAG_NODE node = category_node; node != nullptr; node = parent_map.at(node.key())) {
    if (m_default_categories.count(get_pe_hier_category_enum(node.key())) != 0) {
      covered = true;
      break;
    }
  }
  for (UTN_DAG_NODE topcell_node : leaf_category_node.get_children()) {
    const UTN_MICRO_TNODES_ENUM topcell = topcell_node.key();
    // The cache entry of the topcell, made when its first molecule goes in.
    std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>* topcell_cache = nullptr;
    const auto topcell_cache_once =
        [&]() -> std::unordered_map<UTN_MICRO_TNODES_ENUM, PDEV_PE_CATEGORY_INFO>& {
      if (topcell_cache == nullptr) topcell_cache = &category_cache[topcell];
      return *topcell_cache;
    };

    if (!covered) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Molecules under topcell " +
                          utn_get_debug_string(topcell) + " under category " +
                          utn_get_debug_string(category_key) + " are not listed under any default category.");
    }

    for (UTN_DAG_NODE molecule_node : topcell_node.get_children()) {
      const UTN_MICRO_TNODES_ENUM molecule = molecule_node.key();
      if (category_children == nullptr) {
        category_children = &m_category_hierarchy[get_pe_hier_category_enum(category_key)];
      }
      const PE_HIER_CATEGORY_ENUM molecule_category = get_pe_hier_category_enum(molecule);
      category_children->insert(molecule_category);
      const auto prefix = [&]() {
        return "zNumber:" + znum_name + " - Category " + utn_get_debug_string(category_key) +
               " for topcell " + utn_get_debug_string(topcell) + " and molecule " +
               utn_get_debug_string(molecule);
      };

      if (molecule_node.is_leaf()) {
        auto topcell_entry = category_cache.find(topcell);
        if (topcell_entry != category_cache.end() && topcell_entry->second.count(molecule) != 0) {
          PDEV_INTERNAL_ERROR(
              prefix() +
              " is not attribute-dependent, but another category definition for this topcell and "
              "molecule was previously defined");
        }
        const std::vector<PE_HIER_CATEGORY_ENUM>& path = path_for(molecule, molecule_category);
        PDEV_PE_CATEGORY_INFO& info = topcell_cache_once()[molecule];
        info.is_attribute_dependent = false;
        info.category_paths.emplace(PDEV_ATTRIBUTE_MAP(), path);
        continue;
      }

      const UTN_CHILD_RANGE children = molecule_node.get_children();
      PDEV_ASSERT(children.size() == 1);
      const UTN_DAG_NODE attribute_root = pdev_range_front(children);

      if (!attribute_combinations(attribute_root, attribute_walk, new_attr_maps_for_molecule)) {
        // The general walk, which stops the run at the fault of the tree.
        attribute_parent_map.clear();
        attribute_parent_map[attribute_root] = UTN_DAG_NODE();
        stack.assign(1, attribute_root);
        new_attr_maps_for_molecule.clear();
        while (!stack.empty()) {
          const UTN_DAG_NODE current = stack.back();
          stack.pop_back();
          for (UTN_DAG_NODE child : current.get_children()) {
            attribute_parent_map[child] = current;
            if (child.is_leaf()) {
              PDEV_ATTRIBUTE_MAP attribute_map;
              build_attribute_map(child, attribute_parent_map, attribute_map);
              new_attr_maps_for_molecule.push_back(std::move(attribute_map));
            } else {
              stack.push_back(child);
            }
          }
        }
        if (new_attr_maps_for_molecule.empty()) PDEV_ASSERT(new_attr_maps_for_molecule.size() > 0);
      }

      const std::vector<PE_HIER_CATEGORY_ENUM>& path = path_for(molecule, molecule_category);

      auto [entry_position, inserted] = topcell_cache_once().try_emplace(molecule);
      PDEV_PE_CATEGORY_INFO& entry = entry_position->second;
      const bool existed = !inserted;
      if (!existed) {
        entry.is_attribute_dependent = true;
      } else if (!entry.is_attribute_dependent) {
        PDEV_INTERNAL_ERROR(
            prefix() +
            " is attribute-dependent, but another category definition for this topcell and molecule "
            "was not attribute-dependent.");
      }

      for (PDEV_ATTRIBUTE_MAP& attribute_map : new_attr_maps_for_molecule) {
        if (existed) {
          const PDEV_ATTRIBUTE_MAP& reference = entry.category_paths.begin()->first;
          if (attribute_map.size() != reference.size()) {
            PDEV_INTERNAL_ERROR(
                prefix() +
                " is attribute-dependent and has a different number of attributes than another "
                "category definition for this topcell and molecule.");
          }
          for (const auto& attribute : attribute_map) {
            if (reference.count(attribute.first) == 0) {
              PDEV_INTERNAL_ERROR(
                  prefix() +
                  " is attribute-dependent and has different attributes than another category "
                  "definition for this topcell and molecule.");
            }
          }
        }
        // One hash of the combination: try_emplace inserts nothing (and
        // copies no path) when it is already there.
        if (!entry.category_paths.try_emplace(std::move(attribute_map), path).second) {
          PDEV_INTERNAL_ERROR(
              prefix() +
              " is attribute-dependent and has the same attribute key/values as another category "
              "definition for this topcell and molecule.");
        }
      }
    }
  }
}
