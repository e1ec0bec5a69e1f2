/// @file
/// Mutex facility: process-wide mutexes and a scoped guard.
#pragma once

#include "power/interfaces/platform_export.h"

struct THR_MUTEX;
/// Handle of a mutex made by thr_mutex_create; null is no mutex.
using THR_MUTEX_OBJ = THR_MUTEX*;

/// Creates an unlocked, non-recursive mutex. The caller owns it.
PDEV_PLATFORM_API THR_MUTEX_OBJ thr_mutex_create();

/// Destroys a mutex made by thr_mutex_create; it must be unlocked. Null is ignored.
PDEV_PLATFORM_API void thr_mutex_destroy(THR_MUTEX_OBJ mutex);

/// Locks `mutex` for the life of the guard; released on every way out of the
/// scope, exceptions included. The mutex must outlive the guard.
class PDEV_PLATFORM_API THR_SCOPED_MUTEX {
 public:
  /// Locks `mutex`, waiting while another thread holds it.
  explicit THR_SCOPED_MUTEX(THR_MUTEX_OBJ mutex);
  ~THR_SCOPED_MUTEX();
  THR_SCOPED_MUTEX(const THR_SCOPED_MUTEX&) = delete;
  THR_SCOPED_MUTEX& operator=(const THR_SCOPED_MUTEX&) = delete;

 private:
  THR_MUTEX_OBJ m_mutex;
};

/// Answers whether `mutex` is locked by some thread right now (a snapshot, for
/// tests and diagnostics only).
PDEV_PLATFORM_API bool thr_mutex_is_locked(THR_MUTEX_OBJ mutex);

/// Answers whether the calling thread holds `mutex` through a THR_SCOPED_MUTEX
/// (exact for the calling thread, whatever other threads do). Locking it
/// again on that thread would never return: a caller that may be re-entered
/// asks this first. False for null.
PDEV_PLATFORM_API bool thr_mutex_is_held_by_this_thread(THR_MUTEX_OBJ mutex);
