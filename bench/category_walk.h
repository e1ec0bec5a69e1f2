// Every molecule definition of a die model's category data, read straight
// from its tree: what a caller's own cache of the category data would hold,
// and an answer key for the library's lookups that owes nothing to the
// library.
//
// Layout read (the generated data's, bench/gen_inputs.py): CATEGORY_HIERARCHY
// lists each category; a category's text children are its child categories,
// its LEAF_CATEGORY child maps topcells to molecules; a molecule is a text
// leaf (plain) or the root of an attribute tree: attribute, value, attribute,
// value, ..., ending in a text leaf (one combination of attribute values).
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "power/interfaces/utn_dag.h"

namespace bench {

using KEY = UTN_MICRO_TNODES_ENUM;

// One combination of a molecule's attribute values and the category path it
// has: category keys from the root category down, then the molecule.
struct COMBINATION {
  std::vector<KEY> values;  // one per attribute of the molecule, in its order; empty when plain
  std::vector<KEY> path;
};

struct MOLECULE_DEFINITIONS {
  std::vector<KEY> attributes;  // in tree order; empty when plain
  std::vector<COMBINATION> combinations;
};

// Topcell to molecule to definitions.
using DIE_MODEL_DEFINITIONS = std::unordered_map<KEY, std::unordered_map<KEY, MOLECULE_DEFINITIONS>>;

namespace walk_detail {

inline void add_combinations(UTN_DAG_NODE node, std::vector<KEY>& attributes, std::vector<KEY>& values,
                             const std::vector<KEY>& path, MOLECULE_DEFINITIONS& out) {
  for (UTN_DAG_NODE attribute : node.get_children()) {
    for (UTN_DAG_NODE value : attribute.get_children()) {
      attributes.push_back(attribute.key());
      values.push_back(value.key());
      if (value.is_leaf()) {
        if (out.combinations.empty()) {
          out.attributes = attributes;
        } else if (out.attributes != attributes) {
          throw std::runtime_error("category data: a molecule's combinations name different attributes");
        }
        out.combinations.push_back(COMBINATION{values, path});
      } else {
        add_combinations(value, attributes, values, path, out);
      }
      attributes.pop_back();
      values.pop_back();
    }
  }
}

}  // namespace walk_detail

// Adds every definition of the category data under `root` to `out`; answers
// the number of molecule entries read (one per topcell, molecule and leaf
// category).
inline std::size_t walk_category_data(UTN_DAG_NODE root, DIE_MODEL_DEFINITIONS& out) {
  const UTN_DAG_NODE hierarchy = root.get_child(UTN_MICRO_TNODES_CATEGORY_HIERARCHY);
  std::unordered_map<KEY, KEY> parent;
  for (UTN_DAG_NODE category : hierarchy.get_children()) {
    if (category.key() == UTN_MICRO_TNODES_ROOT_CATEGORY) continue;
    for (UTN_DAG_NODE child : category.get_children()) {
      if (child.key() != UTN_MICRO_TNODES_LEAF_CATEGORY && child.is_leaf())
        parent[child.key()] = category.key();
    }
  }
  std::size_t entries = 0;
  std::vector<KEY> path;
  std::vector<KEY> attributes;
  std::vector<KEY> values;
  for (UTN_DAG_NODE category : hierarchy.get_children()) {
    const UTN_DAG_NODE leaf = category.get_child(UTN_MICRO_TNODES_LEAF_CATEGORY);
    if (!leaf) continue;
    std::vector<KEY> category_path;
    for (KEY c = category.key();;) {
      category_path.push_back(c);
      const auto up = parent.find(c);
      if (up == parent.end()) break;
      c = up->second;
    }
    std::reverse(category_path.begin(), category_path.end());
    for (UTN_DAG_NODE topcell : leaf.get_children()) {
      auto& molecules = out[topcell.key()];
      for (UTN_DAG_NODE molecule : topcell.get_children()) {
        path = category_path;
        path.push_back(molecule.key());
        MOLECULE_DEFINITIONS& definitions = molecules[molecule.key()];
        if (molecule.is_leaf()) {
          definitions.combinations.push_back(COMBINATION{{}, path});
        } else {
          walk_detail::add_combinations(molecule, attributes, values, path, definitions);
        }
        ++entries;
      }
    }
  }
  return entries;
}

}  // namespace bench
