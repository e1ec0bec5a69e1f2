// The cell layout of trees, for the loader and the node handles (declared
// with the interface, power/interfaces/utn_cell_layout.h, so that get_child
// inlines).
#pragma once

#include "power/interfaces/utn_cell_layout.h"
#include "power/interfaces/utn_dag.h"
