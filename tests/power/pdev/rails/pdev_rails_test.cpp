// Die bump rails and instance-based rails, on small supply trees.
#include <gtest/gtest.h>

#include <boost/container_hash/hash.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_statics.h"
#include "tests/power/pdev/device_data_fixture.h"

namespace {

// Brings get_die_bump_rail into the public part so that tests can call it without going through
// is_pm_rail_instance_based, and opens the cache for reading.
class RAIL_TEST_MANAGER : public DEVICE_TEST_MANAGER {
 public:
  using DEVICE_TEST_MANAGER::DEVICE_TEST_MANAGER;
  using PDEV_MANAGER::get_die_bump_rail;
  // Returns a reference to the live cache, so a test that compares before and after has to copy it
  // first, as InstanceBasedFailures does.
  const auto& instance_based_cache() const { return m_pm_rail_instance_based_cache; }
};

class RailsTest : public DeviceDataTest {
 protected:
  // The results of the key calls are dropped because only their side effect counts. Trees carry a
  // die rail as text, and a text that names no key stops the lookup, so DR_A to DR_C need their
  // keys before a tree is read.
  void SetUp() override {
    open();
    manager = std::make_unique<RAIL_TEST_MANAGER>("fam");
    // Die rails that supply trees name.
    for (const char* name : {"DR_A", "DR_B", "DR_C"}) key(name);
  }

  // A supply tree whose supply map holds PM_RAIL with `entry` (JSON).
  static std::unique_ptr<UTN_MICRO_TNODES_DAG> supply(const std::string& entry) {
    // The entry is spliced in as raw text, so it must be one complete JSON value: "1" gives
    // {"SUPPLY_MAP": {"PM_RAIL": 1}}, where the rail itself is a leaf.
    return utn_dag_from_json(R"({"SUPPLY_MAP": {"PM_RAIL": )" + entry + "}}");
  }

  // Built anew in SetUp for each test, so the cache starts empty and tests can expect exact entry
  // counts.
  std::unique_ptr<RAIL_TEST_MANAGER> manager;
};

// A complete JSON object meant for splicing: rows put it under RAIL_MICRO_TREE or under an
// instance name and add the closing braces themselves.
const char* const k_micro_a = R"({"DIE_RAIL": "DR_A", "REGULATOR": 1})";

// Covers the ways to reach a micro tree. RAIL_MICRO_TREE is taken first, even when instance trees
// exist beside it. Otherwise the walk goes below the single child of INSTANCE_MICRO_TREES, either
// along the given path or down the first branches until it meets a node whose children are leaves.
TEST_F(RailsTest, DieBumpRailOfWellFormedTrees) {
  const struct {
    const char* name;
    std::string entry;
    // Steps start below the top node: {"I1", "I2"} leads to TOP/I1/I2, and TOP itself is not
    // named. With first_branch set the path is not used, which is why that row can pass names its
    // tree does not hold.
    std::vector<const char*> path;
    bool first_branch;
    const char* die_rail;
    // A nonzero REGULATOR counts as true, negative ones too: 1 and -2 give true, 0 gives false.
    bool regulator;
    // True only where the instance path was walked; a direct micro tree and a first-branch walk
    // both report false.
    bool followed;
  } cases[] = {
      {"direct", std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}", {}, false, "DR_A", true, false},
      {"direct_wins_over_instances",
       std::string(
           R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": {"DIE_RAIL": "DR_B", "REGULATOR": 0}}}, "RAIL_MICRO_TREE": )") +
           k_micro_a + "}",
       {},
       false,
       "DR_A",
       true,
       false},
      {"instance_path",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": {"I2": {"DIE_RAIL": "DR_B", "REGULATOR": 0}}, "I3": {}}}})",
       {"I1", "I2"},
       false,
       "DR_B",
       false,
       true},
      {"first_branches",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"A": {"B": {"DIE_RAIL": "DR_C", "REGULATOR": -2}}}}})",
       {"NOT", "READ"},
       true,
       "DR_C",
       true,
       false},
      {"first_of_two_branches",
       std::string(R"({"INSTANCE_MICRO_TREES": {"TOP": {"A1": )") + k_micro_a +
           R"(, "A2": {"DIE_RAIL": "DR_B", "REGULATOR": 0}}}})",
       {},
       true,
       "DR_A",
       true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = supply(c.entry);
    std::vector<UTN_MICRO_TNODES_ENUM> path;
    for (const char* step : c.path) path.push_back(key(step));
    // Both outputs start as the opposite of what the row expects, so a call that forgets to write
    // one of them fails the row.
    bool regulator = !c.regulator, followed = !c.followed;
    const auto die_rail = manager->get_die_bump_rail(key("PM_RAIL"), tree->get_root(), path, regulator,
                                                     followed, c.first_branch);
    EXPECT_EQ(die_rail.second, c.die_rail);
    EXPECT_EQ(die_rail.first, key(c.die_rail));
    EXPECT_EQ(regulator, c.regulator);
    EXPECT_EQ(followed, c.followed);
  }
}

// Rows follow the lookup from the rail entry down to the regulator value, and each breaks one
// step. For a first-branch walk the first child sets the kind and its siblings must agree: a leaf
// X followed by a branch Y stops, and so does the reverse.
TEST_F(RailsTest, DieBumpRailOfMalformedTrees) {
  const struct {
    const char* name;
    std::string entry;
    std::vector<const char*> path;
    bool first_branch;
    // Text of the condition that fails. Several rows can share one, since a condition with two
    // halves is tried once with a null node and once with a leaf.
    const char* expected;
  } cases[] = {
      {"rail_missing", "null_entry", {}, false, "pm_rail_tree != nullptr && !pm_rail_tree->is_leaf()"},
      {"rail_is_a_leaf", "1", {}, false, "pm_rail_tree != nullptr && !pm_rail_tree->is_leaf()"},
      {"no_micro_trees", R"({"OTHER": 1})", {"I1"}, false, "micro_tree != nullptr"},
      {"instance_path_empty",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": {}}}})",
       {},
       false,
       "!inst_path_to_pm.empty()"},
      {"two_tops",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {}, "TOP2": {}}})",
       {"I1"},
       false,
       "children.size() == 1"},
      {"two_tops_first_branch",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {}, "TOP2": {}}})",
       {},
       true,
       "children.size() == 1"},
      {"instance_path_missing_step",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": {}}}})",
       {"I9"},
       false,
       "micro_tree != nullptr && !micro_tree->is_leaf()"},
      {"instance_path_to_a_leaf",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": 1}}})",
       {"I1"},
       false,
       "micro_tree != nullptr && !micro_tree->is_leaf()"},
      {"top_is_a_leaf",
       R"({"INSTANCE_MICRO_TREES": {"TOP": 1}})",
       {},
       true,
       "micro_tree != nullptr && !micro_tree->is_leaf()"},
      {"branch_without_children",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"A": {}}}})",
       {},
       true,
       "!children.empty()"},
      {"leaf_then_branch",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"X": 1, "Y": {}}}})",
       {},
       true,
       "next_hop->is_leaf()"},
      {"branch_then_leaf",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"Y": {}, "X": 1}}})",
       {},
       true,
       "!next_hop->is_leaf()"},
      {"no_die_rail",
       R"({"RAIL_MICRO_TREE": {"REGULATOR": 1, "X": 1}})",
       {},
       false,
       "die_rail_tree != nullptr && die_rail_tree->is_leaf()"},
      {"die_rail_not_text",
       R"({"RAIL_MICRO_TREE": {"DIE_RAIL": 3, "REGULATOR": 1}})",
       {},
       false,
       "die_rail_variant.holds_string()"},
      {"die_rail_names_no_key",
       R"({"RAIL_MICRO_TREE": {"DIE_RAIL": "NO_RAIL_HAS_THIS_NAME", "REGULATOR": 1}})",
       {},
       false,
       "die_rail.first != UTN_MICRO_TNODES_INVALID"},
      {"no_regulator",
       R"({"RAIL_MICRO_TREE": {"DIE_RAIL": "DR_A", "X": 1}})",
       {},
       false,
       "regulator_tree != nullptr && regulator_tree->is_leaf()"},
      {"regulator_is_a_text",
       R"({"INSTANCE_MICRO_TREES": {"TOP": {"I1": {"DIE_RAIL": "DR_A", "REGULATOR": "on"}}}})",
       {"I1"},
       false,
       "regulator_variant.holds_float()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "null_entry" is a marker, not JSON. It selects a supply map without PM_RAIL, which supply()
    // cannot build because it puts that rail in.
    auto tree = c.entry == "null_entry" ? utn_dag_from_json(R"({"SUPPLY_MAP": {"OTHER_RAIL": {}}})")
                                        : supply(c.entry);
    std::vector<UTN_MICRO_TNODES_ENUM> path;
    for (const char* step : c.path) path.push_back(key(step));
    bool regulator = false, followed = false;
    EXPECT_EQ(error_of([&] {
                manager->get_die_bump_rail(key("PM_RAIL"), tree->get_root(), path, regulator, followed,
                                           c.first_branch);
              }),
              c.expected);
  }
  bool regulator = false, followed = false;
  // The table passes a valid rail key throughout, so the invalid one gets its own call. The tree
  // is well formed, which leaves the key as the only reason to stop.
  auto tree = supply(std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}");
  EXPECT_EQ(error_of([&] {
              manager->get_die_bump_rail(UTN_MICRO_TNODES_INVALID, tree->get_root(), {}, regulator, followed,
                                         false);
            }),
            "pm_rail != UTN_MICRO_TNODES_INVALID");
}

// The answer depends on RAIL_MICRO_TREE alone: without it the rail counts as instance-based, even
// if there are no instance trees either.
TEST_F(RailsTest, InstanceBasedAnswers) {
  const struct {
    const char* name;
    std::string entry;
    bool expected;
  } cases[] = {
      {"direct_micro_tree", std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}", false},
      {"instance_trees_only", R"({"INSTANCE_MICRO_TREES": {"TOP": {}}})", true},
      {"neither", R"({"OTHER": 1})", true},
  };
  // Gives each row its own key, PM0 to PM2. The other three keys repeat, so with a shared one the
  // second row would get the first row's cached false instead of true.
  int pm = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = supply(c.entry);
    EXPECT_EQ(manager->is_pm_rail_instance_based(key("Z1"), key("TOP"), key("PM" + std::to_string(pm++)),
                                                 key("PM_RAIL"), tree->get_root()),
              c.expected);
  }
}

TEST_F(RailsTest, InstanceBasedAnswersAreCachedPerFourKeys) {
  auto direct = supply(std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}");
  auto instances = supply(R"({"INSTANCE_MICRO_TREES": {"TOP": {}}})");
  // The tree is not part of the cache key, so passing a different tree with the same topcell shows
  // whether an answer came from the cache.
  const auto ask = [&](const char* topcell, const UTN_MICRO_TNODES_DAG& tree) {
    return manager->is_pm_rail_instance_based(key("Z1"), key(topcell), key("PM"), key("PM_RAIL"),
                                              tree.get_root());
  };
  EXPECT_FALSE(ask("TOP_A", *direct));
  EXPECT_FALSE(ask("TOP_A", *instances));  // the cached answer; the new node is not read
  EXPECT_TRUE(ask("TOP_B", *instances));   // another topcell reads its own tree
  EXPECT_FALSE(ask("TOP_C", *direct));
  // Four questions, three topcells: the repeated TOP_A added no entry.
  EXPECT_EQ(manager->instance_based_cache().size(), 3u);
  // The key order is die, topcell, pm, pm_rail. A key built in another order would make at()
  // throw.
  EXPECT_EQ(manager->instance_based_cache().at({key("Z1"), key("TOP_B"), key("PM"), key("PM_RAIL")}), true);
  // A supply tree without the rail is not read again for cached keys.
  auto empty = utn_dag_from_json(R"({"SUPPLY_MAP": {}})");
  // Reading this tree would stop the call, because it has no PM_RAIL, so an answer can only come
  // from the cache.
  EXPECT_TRUE(ask("TOP_B", *empty));
}

TEST_F(RailsTest, InstanceBasedFailures) {
  auto tree = supply(R"({"INSTANCE_MICRO_TREES": {"TOP": {}}})");
  const UTN_MICRO_TNODES_ENUM invalid = UTN_MICRO_TNODES_INVALID;
  const struct {
    const char* name;
    // In the topcell row pm is invalid as well, which fixes the order of the checks: topcell is
    // tested before pm.
    UTN_MICRO_TNODES_ENUM die, topcell, pm, pm_rail;
    const char* expected;
  } cases[] = {
      {"die", invalid, key("T"), key("PM"), key("PM_RAIL"), "die_znumber != UTN_MICRO_TNODES_INVALID"},
      {"topcell", key("Z1"), invalid, invalid, key("PM_RAIL"), "topcell != UTN_MICRO_TNODES_INVALID"},
      {"pm_with_valid_rail", key("Z1"), key("T"), invalid, key("PM_RAIL"), "pm != UTN_MICRO_TNODES_INVALID"},
      {"pm_rail", key("Z1"), key("T"), key("PM"), invalid, "pm_rail != UTN_MICRO_TNODES_INVALID"},
      {"rail_not_in_supply_map", key("Z1"), key("T"), key("PM"), key("OTHER_RAIL"),
       "pm_rail_tree != nullptr && !pm_rail_tree->is_leaf()"},
  };
  // Each stop leaves the cache as it was and stops again the same way; a
  // sound question then answers as on a new manager.
  auto direct = supply(std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}");
  // Asks about T2, a topcell that no other call in this test uses, so the answer has to be read
  // from the tree and not from the cache.
  const auto sound = [&](RAIL_TEST_MANAGER& m) {
    return m.is_pm_rail_instance_based(key("Z1"), key("T2"), key("PM"), key("PM_RAIL"), direct->get_root());
  };
  // Puts one answer in the cache, so that the comparisons below also show that existing entries
  // survive a stop.
  EXPECT_FALSE(
      manager->is_pm_rail_instance_based(key("Z1"), key("T"), key("PM"), key("PM_RAIL"), direct->get_root()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = manager->instance_based_cache();
    // The second attempt matters: an entry left by the first one would be found in the cache, and
    // the call would return instead of stopping.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(error_of([&] {
                  manager->is_pm_rail_instance_based(c.die, c.topcell, c.pm, c.pm_rail, tree->get_root());
                }),
                c.expected);
      // A stop must not leave the library mutex held, so its state is read after each attempt,
      // before the next call.
      EXPECT_FALSE(thr_mutex_is_locked(pdev_get_library_mutex()));
      EXPECT_EQ(manager->instance_based_cache(), before);
    }
  }
  RAIL_TEST_MANAGER fresh("fam");
  EXPECT_EQ(sound(*manager), sound(fresh));
}

// A stopped call leaves no provisional answer behind for a caller that goes on.
TEST_F(RailsTest, StoppedCallCachesNothing) {
  auto missing = utn_dag_from_json(R"({"SUPPLY_MAP": {}})");
  EXPECT_EQ(error_of([&] {
              manager->is_pm_rail_instance_based(key("Z1"), key("T"), key("PM"), key("PM_RAIL"),
                                                 missing->get_root());
            }),
            "pm_rail_tree != nullptr && !pm_rail_tree->is_leaf()");
  EXPECT_TRUE(manager->instance_based_cache().empty());
  auto direct = supply(std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}");
  // Same four keys as the stopped call. A leftover true would fail here; a leftover false would
  // not, which is why the cache is checked for emptiness first.
  EXPECT_FALSE(
      manager->is_pm_rail_instance_based(key("Z1"), key("T"), key("PM"), key("PM_RAIL"), direct->get_root()));
}

TEST_F(RailsTest, CacheKeyHashIsBoostsHashRange) {
  const std::vector<UTN_MICRO_TNODES_ENUM> keys = {key("Z1"), key("T"), UTN_MICRO_TNODES_INVALID,
                                                   key("PM_RAIL")};
  // The invalid key is hashed like the others, by position and value.
  EXPECT_EQ(PDEV_MANAGER::PDEV_KEY_VECTOR_HASH()(keys), boost::hash_range(keys.begin(), keys.end()));
  // hash_range starts from seed 0 and has nothing to mix in for an empty range.
  EXPECT_EQ(PDEV_MANAGER::PDEV_KEY_VECTOR_HASH()({}), 0u);
}

TEST_F(RailsTest, ManagersOnSeveralThreads) {
  auto direct = supply(std::string(R"({"RAIL_MICRO_TREE": )") + k_micro_a + "}");
  auto instances = supply(R"({"INSTANCE_MICRO_TREES": {"TOP": {}}})");
  std::vector<std::unique_ptr<RAIL_TEST_MANAGER>> managers;
  // Eight threads share four managers by i % 4, so threads 0 and 4 both use manager 0 and ask it
  // the same 50 questions.
  for (int i = 0; i < 4; ++i) managers.push_back(std::make_unique<RAIL_TEST_MANAGER>("fam"));
  std::vector<UTN_MICRO_TNODES_ENUM> topcells;
  for (int t = 0; t < 50; ++t) topcells.push_back(key("TOPCELL_" + std::to_string(t)));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The loop counter is captured by value because it changes while threads run; the rest is
    // captured by reference and must outlive them.
    threads.emplace_back([&, i] {
      RAIL_TEST_MANAGER& each = *managers[static_cast<size_t>(i % 4)];
      for (UTN_MICRO_TNODES_ENUM topcell : topcells) {
        // Parity of the key picks the tree, so two threads on one manager pass the same tree for
        // the same topcell. If they differed, the answer would depend on which thread filled the
        // cache first.
        const bool instance_based = (topcell % 2) == 0;
        const UTN_MICRO_TNODES_DAG& tree = instance_based ? *instances : *direct;
        EXPECT_EQ(
            each.is_pm_rail_instance_based(key("Z1"), topcell, key("PM"), key("PM_RAIL"), tree.get_root()),
            instance_based);
      }
    });
  }
  // Joining comes before the caches are read and before the captured locals go out of scope.
  for (std::thread& thread : threads) thread.join();
  for (const auto& each : managers) EXPECT_EQ(each->instance_based_cache().size(), topcells.size());
}

}  // namespace
