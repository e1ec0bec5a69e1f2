// Built at load in declaration order, destroyed at unload in reverse: the
// memory initialiser of the module first, then the library mutex.
#include "power/pdev/diagnostics/pdev_statics.h"

#include "power/interfaces/mem.h"
#include "power/interfaces/msg.h"
#include "power/pdev/diagnostics/pdev_assert.h"

namespace {

MEM_INITIALIZER g_pdev_mem_initializer("PDEV");

struct PDEV_LIBRARY_MUTEX {
  THR_MUTEX_OBJ mutex = thr_mutex_create();
  PDEV_LIBRARY_MUTEX() = default;
  ~PDEV_LIBRARY_MUTEX() { thr_mutex_destroy(mutex); }
  PDEV_LIBRARY_MUTEX(const PDEV_LIBRARY_MUTEX&) = delete;
  PDEV_LIBRARY_MUTEX& operator=(const PDEV_LIBRARY_MUTEX&) = delete;
};

PDEV_LIBRARY_MUTEX g_pdev_library_mutex;

}  // namespace

THR_MUTEX_OBJ pdev_get_library_mutex() { return g_pdev_library_mutex.mutex; }

THR_MUTEX_OBJ pdev_library_mutex_to_lock() {
  THR_MUTEX_OBJ mutex = g_pdev_library_mutex.mutex;
  if (thr_mutex_is_held_by_this_thread(mutex)) {
    PDEV_INTERNAL_ERROR(msg_is_delivering()
                            ? "called back into the library from its own report"
                            : "called back into the library from inside one of its own locked operations");
  }
  return mutex;
}
