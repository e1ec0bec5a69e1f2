/*
 * Checks small platform helpers that work by scope or in place: the scoped mutex lock, the
 * per-module count of live initialisers, and ASCII lowering. The mutex and the initialiser are
 * observed inside a block and again after it, so that the effect of the destructors shows.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "power/interfaces/mem.h"
#include "power/interfaces/thr.h"

namespace {

TEST(ThrScopedMutex, ReleasesOnEveryWayOut) {
  THR_MUTEX_OBJ mutex = thr_mutex_create();
  ASSERT_NE(mutex, nullptr);
  {
    THR_SCOPED_MUTEX lock(mutex);
    EXPECT_TRUE(thr_mutex_is_locked(mutex));
  }
  EXPECT_FALSE(thr_mutex_is_locked(mutex));
  // The exception unwinds the block, so the mutex is released by the destructor of `lock` and by
  // no explicit call.
  try {
    THR_SCOPED_MUTEX lock(mutex);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(thr_mutex_is_locked(mutex));
  thr_mutex_destroy(mutex);
}

TEST(ThrScopedMutex, KnowsWhetherThisThreadHoldsIt) {
  THR_MUTEX_OBJ mutex = thr_mutex_create();
  EXPECT_FALSE(thr_mutex_is_held_by_this_thread(mutex));
  {
    THR_SCOPED_MUTEX lock(mutex);
    EXPECT_TRUE(thr_mutex_is_held_by_this_thread(mutex));
    // Starts true, so that false can only come from the other thread's answer. The join comes
    // before the read, which would otherwise race with the write.
    bool held_elsewhere = true;
    std::thread other([&] { held_elsewhere = thr_mutex_is_held_by_this_thread(mutex); });
    other.join();
    EXPECT_FALSE(held_elsewhere);
  }
  EXPECT_FALSE(thr_mutex_is_held_by_this_thread(mutex));
  EXPECT_FALSE(thr_mutex_is_held_by_this_thread(nullptr));
  thr_mutex_destroy(mutex);
}

TEST(MemInitializer, CountsLiveInitialisersPerModule) {
  EXPECT_EQ(mem_initializer_count("TEST_MODULE"), 0);
  {
    MEM_INITIALIZER outer("TEST_MODULE");
    MEM_INITIALIZER inner("TEST_MODULE");
    EXPECT_EQ(mem_initializer_count("TEST_MODULE"), 2);
  }
  EXPECT_EQ(mem_initializer_count("TEST_MODULE"), 0);
}

TEST(StlTolower, LowersAsciiLettersInPlace) {
  // The last two bytes are one UTF-8 capital letter, É. They must come out unchanged, as only A to
  // Z are lowered.
  std::string text = "FFVB1760-Pkg_2\xC3\x89";
  stl_tolower(text);
  EXPECT_EQ(text, "ffvb1760-pkg_2\xC3\x89");
}

}  // namespace
