// Objects of the library that live from load to unload.
#pragma once

#include "power/interfaces/thr.h"

// The one library mutex, shared by every manager of the process.
THR_MUTEX_OBJ pdev_get_library_mutex();

// The library mutex, for the THR_SCOPED_MUTEX of an operation that takes it.
// Stops the run instead when the calling thread holds it already (locking it
// again would never return): with "called back into the library from its own
// report" when an internal-error handler or a debug sink makes the call, and
// with "called back into the library from inside one of its own locked
// operations" otherwise (a derived manager's override, say).
THR_MUTEX_OBJ pdev_library_mutex_to_lock();
