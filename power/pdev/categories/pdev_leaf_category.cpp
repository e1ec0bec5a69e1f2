// The molecules that one category lists per topcell, plain or chosen by
// attribute values.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "power/pdev/categories/pdev_attribute_climb.h"
#include "power/pdev/categories/pdev_category_index.h"
#include "power/pdev/categories/pdev_die_model_parse.h"
#include "power/pdev/diagnostics/pdev_assert.h"
#include "power/pdev/diagnostics/pdev_range.h"
#include "power/pdev/pdev_manager.h"

namespace {

// The walk of one attribute tree, its storage reused from one molecule to
// the next: the nodes still to expand with their depth, and the path from the
// attribute root down to the node being expanded.
struct ATTRIBUTE_WALK {
  std::vector<std::pair<UTN_DAG_NODE, std::size_t>> stack;
  std::vector<UTN_DAG_NODE> path;
};

// Every attribute combination of the tree under `attribute_root`, one per
// leaf, into `maps`: depth-first with the last child pushed expanded first,
// the leaves under one node taken in stored order as that node is expanded,
// each at once. A leaf finds its ancestors on the path (the tree is read
// once, and no parent links are kept). Stops the run at a value without an
// attribute key above it.
void read_attribute_combinations(UTN_DAG_NODE attribute_root, ATTRIBUTE_WALK& walk,
                                 std::vector<PDEV_ATTRIBUTE_MAP>& maps) {
  maps.clear();
  walk.stack.assign(1, {attribute_root, 0});
  while (!walk.stack.empty()) {
    const auto [current, depth] = walk.stack.back();
    walk.stack.pop_back();
    // The nodes above `current` are still on the path: a node is expanded
    // only after its parent, and those expanded in between lie deeper.
    walk.path.resize(depth);
    walk.path.push_back(current);
    for (UTN_DAG_NODE child : current.get_children()) {
      if (!child.is_leaf()) {
        walk.stack.emplace_back(child, depth + 1);
        continue;
      }
      std::size_t above = walk.path.size();
      const auto parent_of = [&](UTN_DAG_NODE) { return above == 0 ? UTN_DAG_NODE() : walk.path[--above]; };
      maps.emplace_back();
      pdev_climb_attribute_pairs(child, parent_of, maps.back());
    }
  }
}

// Makes `path` the one path of the new, empty `info`, keyed by the empty
// map, in the map's own single bucket: a map keeps its bucket count while
// an insert stays within its maximum load factor, so the factor is raised
// for the insert and set back after it (which rehashes nothing). The entry
// then costs no bucket array, one allocation fewer per plain definition.
// The raised factor is well above one because a first insert may ask for
// room for several elements (libstdc++ asks for eleven). A parse that runs
// out of memory here drops the entry with the rest of what it staged.
void add_only_path(PDEV_PE_CATEGORY_INFO& info, const std::vector<PE_HIER_CATEGORY_ENUM>& path) {
  auto& paths = info.category_paths;
  const float max_load_factor = paths.max_load_factor();
  paths.max_load_factor(64.0F);
  paths.emplace(PDEV_ATTRIBUTE_MAP(), path);
  paths.max_load_factor(max_load_factor);
}

}  // namespace

void PDEV_MANAGER::parse_leaf_category_node(
    UTN_MICRO_TNODES_ENUM znum, UTN_DAG_NODE leaf_category_node, UTN_DAG_NODE category_node,
    std::unordered_map<UTN_MICRO_TNODES_ENUM, UTN_DAG_NODE> parent_map,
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
  // Molecules join the category's child set in the parse in progress; the
  // set is found at the first molecule.
  PDEV_DIE_MODEL_PARSE& parse = *m_category_index->active_parse;
  std::optional<PDEV_DIE_MODEL_PARSE::CHILDREN> category_children;
  ATTRIBUTE_WALK attribute_walk;
  std::vector<PDEV_ATTRIBUTE_MAP> new_attr_maps_for_molecule;
  // The category or one of its ancestors must be a default category; the
  // answer is the same for every topcell, so it is found once (a category
  // not covered stops the parse at its first topcell).
  bool covered = false;
  for (UTN_DAG_NODE node = category_node; node != nullptr; node = parent_map.at(node.key())) {
    if (parse.is_default(get_pe_hier_category_enum(node.key()))) {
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
      if (topcell_cache == nullptr) {
        // Made at the size of all the die model's entries of the topcell.
        const auto [entry, created] = category_cache.try_emplace(topcell);
        if (created) entry->second.reserve(parse.topcell_entries(topcell));
        topcell_cache = &entry->second;
      }
      return *topcell_cache;
    };

    if (!covered) {
      PDEV_INTERNAL_ERROR("zNumber:" + znum_name + " - Molecules under topcell " +
                          utn_get_debug_string(topcell) + " under category " +
                          utn_get_debug_string(category_key) + " are not listed under any default category.");
    }

    for (UTN_DAG_NODE molecule_node : topcell_node.get_children()) {
      const UTN_MICRO_TNODES_ENUM molecule = molecule_node.key();
      if (!category_children) {
        category_children = parse.children_of(get_pe_hier_category_enum(category_key));
        // Room for every molecule entry of this LEAF_CATEGORY node at once.
        std::size_t entries = 0;
        for (UTN_DAG_NODE each_topcell : leaf_category_node.get_children())
          entries += each_topcell.get_children().size();
        category_children->added->reserve(category_children->added->size() + entries);
      }
      const PE_HIER_CATEGORY_ENUM molecule_category = get_pe_hier_category_enum(molecule);
      parse.add_molecule(*category_children, molecule_category);
      const auto prefix = [&]() {
        return "zNumber:" + znum_name + " - Category " + utn_get_debug_string(category_key) +
               " for topcell " + utn_get_debug_string(topcell) + " and molecule " +
               utn_get_debug_string(molecule);
      };

      if (molecule_node.is_leaf()) {
        // One find for the test and the entry: a parse that stops drops
        // the entry it made with the rest of what it staged.
        const auto [position, inserted] = topcell_cache_once().try_emplace(molecule);
        if (!inserted) {
          PDEV_INTERNAL_ERROR(
              prefix() +
              " is not attribute-dependent, but another category definition for this topcell and "
              "molecule was previously defined");
        }
        const std::vector<PE_HIER_CATEGORY_ENUM>& path = path_for(molecule, molecule_category);
        PDEV_PE_CATEGORY_INFO& info = position->second;
        info.is_attribute_dependent = false;
        add_only_path(info, path);
        parse.table().add_plain(topcell, molecule, info);
        continue;
      }

      const UTN_CHILD_RANGE children = molecule_node.get_children();
      PDEV_ASSERT(children.size() == 1);
      const UTN_DAG_NODE attribute_root = pdev_range_front(children);

      read_attribute_combinations(attribute_root, attribute_walk, new_attr_maps_for_molecule);
      PDEV_ASSERT(new_attr_maps_for_molecule.size() > 0);

      const std::vector<PE_HIER_CATEGORY_ENUM>& path = path_for(molecule, molecule_category);

      auto [entry_position, inserted] = topcell_cache_once().try_emplace(molecule);
      PDEV_PE_CATEGORY_INFO& entry = entry_position->second;
      const bool existed = !inserted;
      if (!existed) {
        entry.is_attribute_dependent = true;
        parse.table().add_attribute_dependent(topcell, molecule, entry);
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
