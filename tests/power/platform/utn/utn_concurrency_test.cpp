// Several threads loading data sets and interning names at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "tests/support/test_database.h"

namespace {

// Starts eight threads behind one flag and lets each build trees from generated JSON, look names
// up, intern more and read files from a temporary database. Failed lookups and reads raise a
// shared atomic count, while keys and tree pointers go into one slot per thread. The files must be
// written and the database opened before the threads start, and the slots are read after all have
// joined. Every thread must then hold the same pointer for the common file and the same key for
// each shared name.
constexpr int THREADS = 8;
constexpr int SHARED_NAMES = 300;

// A data set mixing names every thread uses with names of its own; wide
// enough to take the hash-table path.
std::string data_set(int thread, int round) {
  std::string json = "{";
  for (int i = 0; i < SHARED_NAMES; ++i) {
    // The shift by 7 a round pairs a shared name with a different own name each time: for i = 299,
    // round 0 gives CC_SHARED_299 and round 1 gives 306 % 300 = CC_SHARED_6.
    json += "\"CC_SHARED_" + std::to_string((i + round * 7) % SHARED_NAMES) + "\": {\"CC_OWN_" +
            std::to_string(thread) + "_" + std::to_string(i) + "\": " + std::to_string(i) + "},";
  }
  json.back() = '}';
  return json;
}

TEST(UtnConcurrencyTest, ThreadsLoadAndInternOverlappingNames) {
  TEST_DATABASE database;
  for (int t = 0; t < THREADS; ++t) database.write("fam/own_" + std::to_string(t) + ".json", data_set(t, 0));
  database.write("fam/common.json", data_set(99, 0));
  database.open();

  // Sized before any thread starts and never resized after, so each thread can write its own slot
  // without a lock.
  std::vector<std::vector<UTN_MICRO_TNODES_ENUM>> shared_keys(THREADS);
  std::vector<UTN_MICRO_TNODES_DAG*> common(THREADS);
  std::atomic<int> faults{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        const auto tree = utn_dag_from_json(data_set(t, round));
        // Each member found under the key its name has now.
        for (int i = 0; i < SHARED_NAMES; i += 17) {
          const UTN_DAG_NODE node = tree->get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string(
              "CC_SHARED_" + std::to_string((i + round * 7) % SHARED_NAMES)));
          if (!node || !node.get_child(utn_get_utn_micro_tnodes_enum_by_string("CC_OWN_" + std::to_string(t) +
                                                                               "_" + std::to_string(i)))) {
            ++faults;
          }
        }
        utn_intern_utn_micro_tnodes_enum("CC_INTERNED_" + std::to_string(round));
        utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(5000000 + round));
      }
      if (read_dag_from_pdb("own_" + std::to_string(t), "fam") == nullptr) ++faults;
      common[static_cast<size_t>(t)] = read_dag_from_pdb("common", "fam");
      for (int i = 0; i < SHARED_NAMES; ++i) {
        shared_keys[static_cast<size_t>(t)].push_back(
            utn_get_utn_micro_tnodes_enum_by_string("CC_SHARED_" + std::to_string(i)));
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(faults.load(), 0);
  // Without this check, eight failed reads would pass the loop below, as null equals null.
  ASSERT_NE(common[0], nullptr);
  for (int t = 0; t < THREADS; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(common[static_cast<size_t>(t)], common[0]);  // one tree for all callers
    EXPECT_EQ(shared_keys[static_cast<size_t>(t)], shared_keys[0]);
  }
  for (int i = 0; i < SHARED_NAMES; ++i) {
    const UTN_MICRO_TNODES_ENUM k = shared_keys[0][static_cast<size_t>(i)];
    EXPECT_GE(k, UTN_FIRST_INTERNED_KEY);
    EXPECT_EQ(std::string(utn_get_debug_string(k)), "CC_SHARED_" + std::to_string(i));
  }
}

}  // namespace
