// Objects of the library that live from load to unload.
#pragma once

#include "power/interfaces/thr.h"

// The one library mutex, shared by every manager of the process.
THR_MUTEX_OBJ pdev_get_library_mutex();
