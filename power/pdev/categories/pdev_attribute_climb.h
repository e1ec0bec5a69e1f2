// The one rule by which a leaf of an attribute tree names its attribute
// combination: the nodes from the leaf up to the attribute root pair up as
// (value, attribute key above it).
#pragma once

#include <string>

#include "power/interfaces/utn_dag.h"
#include "power/pdev/categories/pdev_pe_category.h"
#include "power/pdev/diagnostics/pdev_assert.h"

// Adds to `attribute_map` the combination that ends at `leaf`, climbing two
// levels per pass; `parent_of(node)` answers the parent of each node met in
// turn, null above the attribute root. A key met twice keeps the pair nearer
// the root. A value with no attribute key above it (an odd number of nodes
// on the way) stops the run with "Expected parent attribute key for node
// <value>.".
template <class PARENT_OF>
void pdev_climb_attribute_pairs(UTN_DAG_NODE leaf, PARENT_OF&& parent_of, PDEV_ATTRIBUTE_MAP& attribute_map) {
  UTN_DAG_NODE node = leaf;
  for (;;) {
    const UTN_MICRO_TNODES_ENUM value = node.key();
    node = parent_of(node);
    if (node == nullptr) {
      PDEV_INTERNAL_ERROR(std::string("Expected parent attribute key for node ") +
                          utn_get_debug_string(value) + ".");
    }
    attribute_map[node.key()] = value;
    node = parent_of(node);
    if (node == nullptr) break;
  }
}
