// Node handles, child ranges, values and trees.
#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "power/interfaces/utn_dag.h"

namespace {

UTN_MICRO_TNODES_ENUM key(const std::string& name) { return utn_get_utn_micro_tnodes_enum_by_string(name); }

// {"<prefix>0": 0, "<prefix>1": 1, ...}
std::string flat_object(const std::string& prefix, int count) {
  std::string json = "{";
  for (int i = 0; i < count; ++i)
    json += (i ? ", \"" : "\"") + prefix + std::to_string(i) + "\": " + std::to_string(i);
  return json + "}";
}

TEST(UtnTreeTest, GetChildFindsEveryChildOfSmallAndWideNodes) {
  // One child keeps its key in the branch's cell, 2 to 16 are scanned in a
  // key table of 4 keys per cell (each count at a boundary of those cells
  // here), from 17 on a hash table is probed. Each text is loaded twice:
  // first its names are new (their keys are settled when the load ends),
  // then known.
  const UTN_MICRO_TNODES_ENUM absent = utn_intern_utn_micro_tnodes_enum("TREE_ABSENT_KEY");
  for (const int count : {1, 2, 3, 4, 5, 8, 9, 12, 13, 16, 17, 100, 5000})
    for (const char* names : {"new", "known"}) {
      SCOPED_TRACE(std::to_string(count) + " " + names);
      const std::string prefix = "TREE_W" + std::to_string(count) + "_";
      const auto tree = utn_dag_from_json(flat_object(prefix, count));
      const UTN_DAG_NODE root = tree->get_root();
      ASSERT_EQ(root.get_children().size(), static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const UTN_DAG_NODE child = root.get_child(key(prefix + std::to_string(i)));
        ASSERT_TRUE(child) << i;
        ASSERT_EQ(child, root.get_children()[static_cast<size_t>(i)]);
        ASSERT_EQ(child.get_data().get_float(), static_cast<float>(i));
      }
      // Keys no child has.
      for (const UTN_MICRO_TNODES_ENUM missing :
           {absent, UTN_MICRO_TNODES_INVALID, UTN_MICRO_TNODES_SUPPLY_MAP,
            static_cast<UTN_MICRO_TNODES_ENUM>(0), static_cast<UTN_MICRO_TNODES_ENUM>(123456789)}) {
        EXPECT_FALSE(root.get_child(missing)) << missing;
      }
    }
}

// A branch of one child keeps that child's key beside its own key, its count
// and its children's offset: a lookup of any of those finds nothing.
TEST(UtnTreeTest, GetChildOfOneChildMatchesOnlyTheChildsKey) {
  const auto tree = utn_dag_from_json(
      R"({"TREE_ONE": {"TREE_ONLY": 1}, "TREE_TWO": 2, "TREE_TEXT": "TREE_ONLY", "TREE_NONE": {}})");
  const UTN_DAG_NODE one = tree->get_root().get_child(key("TREE_ONE"));
  const UTN_DAG_NODE only = one.get_child(key("TREE_ONLY"));
  ASSERT_TRUE(only);
  EXPECT_EQ(only.get_data().get_float(), 1.0f);
  const auto offset = static_cast<int32_t>(only.cell() - one.cell());
  for (const int32_t missing : {static_cast<int32_t>(key("TREE_ONE")), 4, offset, 0, -1}) {
    EXPECT_FALSE(one.get_child(static_cast<UTN_MICRO_TNODES_ENUM>(missing))) << missing;
  }
  // Leaves and empty objects have no children, whatever their cells hold.
  for (const char* name : {"TREE_TWO", "TREE_TEXT", "TREE_NONE"}) {
    const UTN_DAG_NODE childless = tree->get_root().get_child(key(name));
    ASSERT_TRUE(childless) << name;
    EXPECT_FALSE(childless.get_child(key("TREE_ONLY"))) << name;
    EXPECT_FALSE(childless.get_child(static_cast<UTN_MICRO_TNODES_ENUM>(9))) << name;
    EXPECT_TRUE(childless.get_children().empty()) << name;
  }
}

TEST(UtnTreeTest, MoveToDagBranchFollowsThePathStepByStep) {
  const auto tree = utn_dag_from_json(R"({"MV_A": {"MV_B": {"MV_C": "leaf"}}, "MV_D": 1})");
  const UTN_DAG_NODE root = tree->get_root();
  const UTN_DAG_NODE c = root.move_to_dag_branch({key("MV_A"), key("MV_B"), key("MV_C")});
  ASSERT_TRUE(c);
  EXPECT_STREQ(c.get_stored_value().get_string(), "leaf");
  EXPECT_EQ(c.key(), key("MV_C"));
  EXPECT_EQ(root.move_to_dag_branch({}), root);
  EXPECT_EQ(root.move_to_dag_branch({key("MV_A")}).move_to_dag_branch({key("MV_B")}),
            root.move_to_dag_branch({key("MV_A"), key("MV_B")}));

  const struct {
    const char* name;
    std::vector<UTN_MICRO_TNODES_ENUM> path;
  } missing[] = {
      {"first_step", {key("MV_B"), key("MV_C")}},
      {"middle_step", {key("MV_A"), key("MV_D"), key("MV_C")}},
      {"last_step", {key("MV_A"), key("MV_B"), key("MV_A")}},
      {"through_a_leaf", {key("MV_D"), key("MV_A")}},
      {"beyond_a_text_leaf", {key("MV_A"), key("MV_B"), key("MV_C"), key("MV_C")}},
      {"invalid_key", {UTN_MICRO_TNODES_INVALID}},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(root.move_to_dag_branch(m.path));
  }
  EXPECT_FALSE(UTN_DAG_NODE().move_to_dag_branch({key("MV_A")}));
  EXPECT_FALSE(UTN_DAG_NODE().move_to_dag_branch({}));
}

TEST(UtnTreeTest, ChildRangeIteratesInStoredOrder) {
  const auto tree = utn_dag_from_json(R"({"CR_Z": 1, "CR_A": {"CR_X": {}}, "CR_M": "t", "CR_E": {}})");
  const UTN_CHILD_RANGE children = tree->get_root().get_children();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_FALSE(children.empty());
  EXPECT_EQ(std::distance(children.begin(), children.end()), 4);
  EXPECT_EQ(children.end() - children.begin(), 4);

  std::vector<UTN_MICRO_TNODES_ENUM> keys;
  for (UTN_DAG_NODE child : children) keys.push_back(child.key());
  EXPECT_EQ(keys, (std::vector<UTN_MICRO_TNODES_ENUM>{key("CR_Z"), key("CR_A"), key("CR_M"), key("CR_E")}));
  EXPECT_EQ(*children.begin(), children[0]);
  auto it = children.begin();
  EXPECT_EQ(*it++, children[0]);
  EXPECT_EQ(*it, children[1]);
  EXPECT_EQ(*++it, children[2]);

  // The grandchildren are a range of their own.
  EXPECT_EQ(children[1].get_children().size(), 1u);
  EXPECT_EQ(children[1].get_children()[0].key(), key("CR_X"));
  // Leaves, empty branches and null handles have no children.
  for (const UTN_DAG_NODE childless : {children[0], children[2], children[3], UTN_DAG_NODE()}) {
    EXPECT_TRUE(childless.get_children().empty());
    EXPECT_EQ(childless.get_children().size(), 0u);
    EXPECT_EQ(childless.get_children().begin(), childless.get_children().end());
  }
}

TEST(UtnTreeTest, NullHandleIsAnAbsentNode) {
  const UTN_DAG_NODE null;
  EXPECT_FALSE(null);
  EXPECT_EQ(null, nullptr);
  EXPECT_EQ(null.key(), UTN_MICRO_TNODES_INVALID);
  EXPECT_FALSE(null.is_leaf());
  EXPECT_FALSE(null->is_leaf());
  EXPECT_FALSE(null.get_child(UTN_MICRO_TNODES_DEFAULT));
  EXPECT_FALSE(null.get_stored_value().holds_float());
  EXPECT_FALSE(null.get_data().holds_string());
}

TEST(UtnTreeTest, HandlesCompareAndHashByNode) {
  const auto tree = utn_dag_from_json(R"({"HH_A": 1, "HH_B": 2})");
  const UTN_DAG_NODE root = tree->get_root();
  const UTN_DAG_NODE a = root.get_child(key("HH_A"));
  EXPECT_EQ(a, root.get_child(key("HH_A")));
  EXPECT_NE(a, root.get_child(key("HH_B")));
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(sizeof(UTN_DAG_NODE), sizeof(void*));
  const std::unordered_set<UTN_DAG_NODE> nodes{a, root.get_child(key("HH_A")), root.get_child(key("HH_B")),
                                               root};
  EXPECT_EQ(nodes.size(), 3u);
}

TEST(UtnTreeTest, VariantsHoldOneKindOfValue) {
  const auto tree = utn_dag_from_json(R"({"VAR_F": 2.5, "VAR_T": "text", "VAR_B": {}})");
  const UTN_DAG_NODE root = tree->get_root();
  const UTN_VARIANT f = root.get_child(key("VAR_F")).get_stored_value();
  const UTN_VARIANT t = root.get_child(key("VAR_T")).get_data();
  const UTN_VARIANT b = root.get_child(key("VAR_B")).get_stored_value();
  EXPECT_TRUE(f.holds_float());
  EXPECT_FALSE(f.holds_string());
  EXPECT_EQ(static_cast<float>(f), 2.5f);
  EXPECT_THROW(f.get_string(), std::logic_error);
  EXPECT_TRUE(t.holds_string());
  EXPECT_STREQ(t.get_string(), "text");
  EXPECT_THROW(t.get_float(), std::logic_error);
  EXPECT_FALSE(b.holds_float());
  EXPECT_FALSE(b.holds_string());
  EXPECT_THROW({ [[maybe_unused]] const float value = b; }, std::logic_error);
  EXPECT_TRUE(root.get_child(key("VAR_F")).is_leaf());
  EXPECT_TRUE(root.get_child(key("VAR_T")).is_leaf());
  EXPECT_FALSE(root.get_child(key("VAR_B")).is_leaf());
}

TEST(UtnTreeTest, TreeCountsNodesAndBytes) {
  const UTN_MICRO_TNODES_DAG empty;
  EXPECT_FALSE(empty.get_root());
  EXPECT_EQ(empty.get_node_count(), 0u);
  EXPECT_EQ(empty.get_memory_bytes(), 0u);

  // Root, 3 members, 2 grandchildren: 6 nodes of 16 bytes; the key tables
  // of the root and of CNT_A take a cell each, one 5-byte text one more, the
  // empty text none.
  const auto tree =
      utn_dag_from_json(R"({"CNT_A": {"CNT_B": 1, "CNT_C": "text"}, "CNT_D": "", "CNT_E": {}})");
  EXPECT_EQ(tree->get_node_count(), 6u);
  EXPECT_EQ(tree->get_memory_bytes(), 9u * 16u);

  // A wide node adds its hash table: 17 children, 32 slots of 8 bytes.
  const auto wide = utn_dag_from_json(flat_object("CNT_W_", 17));
  EXPECT_EQ(wide->get_node_count(), 18u);
  EXPECT_EQ(wide->get_memory_bytes(), 18u * 16u + 32u * 8u);
}

}  // namespace
