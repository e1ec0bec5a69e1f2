// Where each node came from: the offsets of its member name and value, and
// the line and column computed from them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tests/support/test_database.h"

namespace {

UTN_DAG_NODE at(const UTN_MICRO_TNODES_DAG& tree, std::vector<const char*> names) {
  std::vector<UTN_MICRO_TNODES_ENUM> path;
  for (const char* name : names) path.push_back(utn_get_utn_micro_tnodes_enum_by_string(name));
  return tree.get_root().move_to_dag_branch(path);
}

// Same keys, values and order, node by node.
bool same_tree(UTN_DAG_NODE a, UTN_DAG_NODE b) {
  if (a.key() != b.key() || a.is_leaf() != b.is_leaf()) return false;
  const UTN_VARIANT x = a.get_stored_value();
  const UTN_VARIANT y = b.get_stored_value();
  if (x.holds_float() != y.holds_float() || x.holds_string() != y.holds_string()) return false;
  if (x.holds_float() && x.get_float() != y.get_float()) return false;
  if (x.holds_string() && std::string(x.get_string()) != y.get_string()) return false;
  if (a.get_children().size() != b.get_children().size()) return false;
  for (std::size_t i = 0; i < a.get_children().size(); ++i) {
    if (!same_tree(a.get_children()[i], b.get_children()[i])) return false;
  }
  return true;
}

// Leading blank line, a CRLF line end, an escape in a text and a two-byte
// character in a name (columns count bytes).
const std::string FIXTURE =
    " \n{\n  \"OR_A\": {\"OR_B\": 1.5, \"OR_C\": \"t\\u00e9xt\"},\r\n  \"OR_\xc3\x89\": -2e3,\n"
    "  \"OR_EMPTY\": {}\n}\n";

struct EXPECTED_ORIGIN {
  const char* name;
  std::vector<const char*> path;
  UTN_ORIGINS::POSITION name_at;
  UTN_ORIGINS::POSITION value_at;
};

const EXPECTED_ORIGIN EXPECTED[] = {
    {"root_is_its_brace", {}, {2, 1}, {2, 1}},
    {"object_member", {"OR_A"}, {3, 3}, {3, 11}},
    {"number_in_a_nested_object", {"OR_A", "OR_B"}, {3, 12}, {3, 20}},
    {"text_with_an_escape", {"OR_A", "OR_C"}, {3, 25}, {3, 33}},
    {"after_a_crlf_line_end_with_a_two_byte_name", {"OR_\xc3\x89"}, {4, 3}, {4, 12}},
    {"empty_object", {"OR_EMPTY"}, {5, 3}, {5, 15}},
};

void expect_origins(const UTN_MICRO_TNODES_DAG& tree, const UTN_ORIGINS& origins) {
  for (const EXPECTED_ORIGIN& e : EXPECTED) {
    SCOPED_TRACE(e.name);
    const UTN_DAG_NODE node = at(tree, e.path);
    ASSERT_TRUE(node);
    const UTN_ORIGINS::POSITION name_at = origins.position(origins.name_offset(node));
    const UTN_ORIGINS::POSITION value_at = origins.position(origins.value_offset(node));
    EXPECT_EQ(name_at.line, e.name_at.line);
    EXPECT_EQ(name_at.column, e.name_at.column);
    EXPECT_EQ(value_at.line, e.value_at.line);
    EXPECT_EQ(value_at.column, e.value_at.column);
  }
}

TEST(UtnOriginsTest, EveryNodeKnowsWhereItsNameAndValueStart) {
  UTN_ORIGINS origins;
  UTN_LOAD_ERROR error;
  const auto tree = utn_dag_from_json_with_origins(FIXTURE, origins, error);
  ASSERT_TRUE(tree) << error.text();
  EXPECT_EQ(origins.path(), "<json text>");
  expect_origins(*tree, origins);
  // The offsets are bytes of the text.
  EXPECT_EQ(FIXTURE.compare(origins.value_offset(at(*tree, {"OR_A", "OR_B"})), 3, "1.5"), 0);
  // Recording origins changes nothing in the tree.
  EXPECT_TRUE(same_tree(tree->get_root(), utn_dag_from_json(FIXTURE)->get_root()));
}

TEST(UtnOriginsTest, FileLoadsRecordOriginsAndBypassTheStoreCache) {
  TEST_DATABASE database;
  database.write("fam/origins.json", FIXTURE).open();
  const std::string path = utn_get_device_database_root() + "/fam/origins.json";
  UTN_ORIGINS origins;
  UTN_LOAD_ERROR error;
  const auto tree = utn_load_json_file_with_origins(path, origins, error);
  ASSERT_TRUE(tree) << error.text();
  EXPECT_EQ(tree->get_source(), path);
  EXPECT_EQ(origins.path(), path);
  expect_origins(*tree, origins);

  // Read anew every time, and never put into the store's cache.
  database.write("fam/origins.json", R"({"OR_CHANGED": 1})");
  const auto again = utn_load_json_file_with_origins(path, origins, error);
  ASSERT_TRUE(again) << error.text();
  EXPECT_TRUE(at(*again, {"OR_CHANGED"}));
  UTN_MICRO_TNODES_DAG* stored = read_dag_from_pdb("origins", "fam");
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, again.get());
  EXPECT_TRUE(at(*stored, {"OR_CHANGED"}));
}

TEST(UtnOriginsTest, NodesWithoutARecordAnswerNpos) {
  UTN_ORIGINS origins;
  UTN_LOAD_ERROR error;
  const auto tree = utn_dag_from_json_with_origins(FIXTURE, origins, error);
  ASSERT_TRUE(tree);
  const auto other = utn_dag_from_json(FIXTURE);
  EXPECT_EQ(origins.name_offset(other->get_root()), UTN_ORIGINS::npos);
  EXPECT_EQ(origins.value_offset(at(*other, {"OR_A"})), UTN_ORIGINS::npos);
  EXPECT_EQ(origins.name_offset(UTN_DAG_NODE()), UTN_ORIGINS::npos);
  EXPECT_EQ(origins.position(UTN_ORIGINS::npos).line, 0);
  // An offset past the end is the end: the last line holds nothing but the end.
  EXPECT_EQ(origins.position(FIXTURE.size() + 10).line, 7);
  EXPECT_EQ(origins.position(FIXTURE.size() + 10).column, 1);

  // A refused load leaves no record behind.
  EXPECT_FALSE(utn_dag_from_json_with_origins(R"({"OR_A": [1]})", origins, error));
  EXPECT_EQ(origins.name_offset(tree->get_root()), UTN_ORIGINS::npos);
  EXPECT_TRUE(origins.path().empty());
  EXPECT_EQ(error.line, 1);
  EXPECT_EQ(error.column, 10);
}

}  // namespace
