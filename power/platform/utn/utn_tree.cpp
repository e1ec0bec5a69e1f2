// Values, node handles, child ranges and trees over the cell layout of
// utn_cells.h.
#include <stdexcept>
#include <utility>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/platform/utn/utn_cells.h"

using utn_detail::CELL;

// No conversion is tried: an empty variant and one holding text both throw, so callers must know
// the kind beforehand.
float UTN_VARIANT::get_float() const {
  if (m_kind != KIND::FLOAT) throw std::logic_error("UTN_VARIANT::get_float: the variant holds no float");
  return m_float;
}

const char* UTN_VARIANT::get_string() const {
  if (m_kind != KIND::STRING) throw std::logic_error("UTN_VARIANT::get_string: the variant holds no text");
  return m_text;
}

// An empty path gives back the same node. The first missing step ends the walk with a null handle,
// so a caller tests only the result, not each level.
UTN_DAG_NODE UTN_DAG_NODE::move_to_dag_branch(const std::vector<UTN_MICRO_TNODES_ENUM>& path) const noexcept {
  const CELL* cell = m_cell;
  for (UTN_MICRO_TNODES_ENUM step : path) {
    if (cell == nullptr) break;
    cell = utn_detail::find_child(cell, step);
  }
  return UTN_DAG_NODE(cell);
}

// A null handle and a branch both give an empty variant, so emptiness alone does not tell a
// missing node from an inner one.
UTN_VARIANT UTN_DAG_NODE::get_stored_value() const noexcept {
  if (m_cell == nullptr) return UTN_VARIANT();
  switch (utn_detail::cell_type(m_cell)) {
    case utn_detail::CELL_FLOAT:
      return UTN_VARIANT(utn_detail::cell_float(m_cell));
    case utn_detail::CELL_TEXT:
      return UTN_VARIANT(utn_detail::cell_text(m_cell));
    default:
      return UTN_VARIANT();
  }
}

UTN_VARIANT UTN_DAG_NODE::get_data() const noexcept { return get_stored_value(); }

UTN_MICRO_TNODES_DAG::UTN_MICRO_TNODES_DAG() noexcept = default;

UTN_MICRO_TNODES_DAG::UTN_MICRO_TNODES_DAG(std::unique_ptr<CELL[]> cells, std::size_t cell_count,
                                           std::size_t root, std::string source)
    : m_cells(std::move(cells)), m_cell_count(cell_count), m_source(std::move(source)) {
  // Tests the member, because the parameter has already been moved from. An unusable root leaves
  // the tree without one, while cells that do exist stay counted for get_memory_bytes.
  if (m_cells == nullptr || root >= m_cell_count) {
    m_cell_count = m_cells != nullptr ? m_cell_count : 0;
    return;
  }
  m_root = UTN_DAG_NODE(m_cells.get() + root);
  // Every node but the root is a child of exactly one branch.
  m_node_count = 1;
  // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack.
  std::vector<const CELL*> branches;
  if (utn_detail::cell_type(m_root.cell()) == utn_detail::CELL_BRANCH) branches.push_back(m_root.cell());
  while (!branches.empty()) {
    const CELL* branch = branches.back();
    branches.pop_back();
    const uint32_t count = utn_detail::cell_count(branch);
    // Children are counted at their parent: a root with three children, one of them a branch with
    // two leaves, gives 1 + 3 + 2 = 6.
    m_node_count += count;
    const CELL* child = utn_detail::first_child(branch);
    for (uint32_t i = 0; i < count; ++i) {
      // Leaves and empty branches are already counted and have nothing below them, so they are not
      // pushed.
      if (utn_detail::cell_type(child + i) == utn_detail::CELL_BRANCH &&
          utn_detail::cell_count(child + i) != 0) {
        branches.push_back(child + i);
      }
    }
  }
}

// For a caller that already knows the node count: it is stored as given and the walk over the
// cells is skipped.
UTN_MICRO_TNODES_DAG::UTN_MICRO_TNODES_DAG(std::unique_ptr<CELL[]> cells, std::size_t cell_count,
                                           std::size_t root, std::size_t node_count, std::string source)
    : m_cells(std::move(cells)), m_cell_count(cell_count), m_source(std::move(source)) {
  if (m_cells == nullptr || root >= m_cell_count) {
    m_cell_count = m_cells != nullptr ? m_cell_count : 0;
    return;
  }
  m_root = UTN_DAG_NODE(m_cells.get() + root);
  m_node_count = node_count;
}

UTN_MICRO_TNODES_DAG::~UTN_MICRO_TNODES_DAG() = default;

// Covers the cell array only, not the source text or the object itself.
std::size_t UTN_MICRO_TNODES_DAG::get_memory_bytes() const noexcept { return m_cell_count * sizeof(CELL); }
