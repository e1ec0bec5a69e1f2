// The cell layout of trees, for the loader and the node handles (declared
// with the interface, power/interfaces/utn_cell_layout.h, so that get_child
// inlines).
#pragma once

#include <cstddef>
#include <cstdint>

#include "power/interfaces/utn_cell_layout.h"
#include "power/interfaces/utn_dag.h"

namespace utn_detail {

// `cell` as stored at index `self` of the node array: the builders keep
// absolute indexes while they work; stored cells refer relative to
// themselves. A branch's b (its hash table's slot mask) is no reference.
inline CELL relative_cell(CELL cell, std::size_t self) noexcept {
  const auto at = static_cast<int32_t>(self);
  const CELL_TYPE type = cell_type(&cell);
  if ((type == CELL_BRANCH || type == CELL_TEXT) && cell_count(&cell) != 0) cell.a -= at;
  return cell;
}

}  // namespace utn_detail
