#include <atomic>
#include <mutex>
#include <thread>

#include "power/interfaces/thr.h"

struct THR_MUTEX {
  std::mutex mutex;
  std::atomic<bool> locked{false};
  // The thread that holds the mutex; a default id while none does. Only the
  // holder writes its own id, so a thread that reads its own id holds it.
  std::atomic<std::thread::id> owner{};
};

THR_MUTEX_OBJ thr_mutex_create() { return new THR_MUTEX(); }

void thr_mutex_destroy(THR_MUTEX_OBJ mutex) { delete mutex; }

THR_SCOPED_MUTEX::THR_SCOPED_MUTEX(THR_MUTEX_OBJ mutex) : m_mutex(mutex) {
  m_mutex->mutex.lock();
  m_mutex->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  m_mutex->locked.store(true, std::memory_order_relaxed);
}

THR_SCOPED_MUTEX::~THR_SCOPED_MUTEX() {
  m_mutex->locked.store(false, std::memory_order_relaxed);
  m_mutex->owner.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex->mutex.unlock();
}

bool thr_mutex_is_locked(THR_MUTEX_OBJ mutex) {
  return mutex != nullptr && mutex->locked.load(std::memory_order_relaxed);
}

bool thr_mutex_is_held_by_this_thread(THR_MUTEX_OBJ mutex) {
  return mutex != nullptr && mutex->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
