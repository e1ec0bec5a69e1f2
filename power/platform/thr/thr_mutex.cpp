#include <atomic>
#include <mutex>

#include "power/interfaces/thr.h"

struct THR_MUTEX {
  std::mutex mutex;
  std::atomic<bool> locked{false};
};

THR_MUTEX_OBJ thr_mutex_create() { return new THR_MUTEX(); }

void thr_mutex_destroy(THR_MUTEX_OBJ mutex) { delete mutex; }

THR_SCOPED_MUTEX::THR_SCOPED_MUTEX(THR_MUTEX_OBJ mutex) : m_mutex(mutex) {
  m_mutex->mutex.lock();
  m_mutex->locked.store(true, std::memory_order_relaxed);
}

THR_SCOPED_MUTEX::~THR_SCOPED_MUTEX() {
  m_mutex->locked.store(false, std::memory_order_relaxed);
  m_mutex->mutex.unlock();
}

bool thr_mutex_is_locked(THR_MUTEX_OBJ mutex) {
  return mutex != nullptr && mutex->locked.load(std::memory_order_relaxed);
}
