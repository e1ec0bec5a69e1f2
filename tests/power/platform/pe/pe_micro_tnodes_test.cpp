/*
 * Checks how a loader turns family, group, name and kind into a file under <family>/micro and
 * answers its tree. Data that cannot be used gives a tree with a null root instead of an
 * exception, and the debug lines tell the reason. The tests write a small database, open it, then
 * fetch through PE_MICRO_TNODES and read both the root and the captured lines. The database has to
 * be open before the first fetch.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "power/interfaces/pe.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

class PeMicroTnodesTest : public testing::Test {
 protected:
  // The broken file repeats the key A, which makes it invalid here. The secret file really exists
  // but lies at the database root, outside fam/micro, so a path that climbs out would find it.
  void SetUp() override {
    database.write("fam/micro/model/cfg_a.json", R"({"Z1": {"TOP": {"STATIC_MODEL": "s"}}})")
        .write("fam/micro/Z1/m1.category.json", R"({"CATEGORY_DEFAULTS": {}})")
        .write("fam/micro/Z1/broken.category.json", R"({"A": 1, "A": 2})")
        .write("secret.category.json", R"({"SECRET": 1})")
        .open();
  }
  TEST_DATABASE database;
};

TEST_F(PeMicroTnodesTest, ReadsByGroupNameAndKindAndKeepsTheTree) {
  PE_MICRO_TNODES loader("fam");
  UTN_MICRO_TNODES_DAG& model = loader.fetch_micro_tnodes_dag("model", "cfg_a", "");
  ASSERT_NE(model.get_root(), nullptr);
  EXPECT_NE(model.get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string("Z1")), nullptr);
  // The same address means that a repeated fetch answers the tree already kept, so references
  // handed out earlier stay usable.
  EXPECT_EQ(&loader.fetch_micro_tnodes_dag("model", "cfg_a", ""), &model);

  UTN_MICRO_TNODES_DAG& category = loader.fetch_micro_tnodes_dag("Z1", "m1", "category");
  ASSERT_NE(category.get_root(), nullptr);
  EXPECT_NE(category.get_root().get_child(UTN_MICRO_TNODES_CATEGORY_DEFAULTS), nullptr);
}

TEST_F(PeMicroTnodesTest, NoSuchDataAnswersATreeWithANullRoot) {
  PE_MICRO_TNODES loader("fam");
  const struct {
    const char* name;
    const char* group;
    const char* data;
    const char* kind;
    // Absent data is ordinary and gives no level-0 line; a malformed file or a name that leaves
    // its folder gives exactly one. For example, group "../.." with name "secret" and kind
    // "category" would lead from fam/micro to the existing secret.category.json.
    bool says_why;  // a level-0 line explains it
  } cases[] = {
      {"missing_file", "model", "cfg_b", "", false},
      {"missing_kind", "Z1", "m1", "power", false},
      {"invalid_json", "Z1", "broken", "category", true},
      {"group_leaves_root", "../..", "secret", "category", true},
      {"name_with_separator", "Z1", "../../../secret", "category", true},
      {"kind_with_separator", "Z1", "m1", "/category", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that each case counts only its own lines.
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(loader.fetch_micro_tnodes_dag(c.group, c.data, c.kind).get_root(), nullptr);
    int level0 = 0;
    for (const TEST_DEBUG_LINE& line : captured.lines) level0 += line.level == 0;
    EXPECT_EQ(level0, c.says_why ? 1 : 0);
  }
  PE_MICRO_TNODES outside_family("..");
  EXPECT_EQ(outside_family.fetch_micro_tnodes_dag("fam", "secret", "category").get_root(), nullptr);
}

// Only a missing file is absent data (a level-1 line); every other fault met
// while reading micro data is said at level 0, with the path and the
// system's cause, and the data is not used.
TEST(PeMicroTnodesFaultsTest, FilesystemFaultsAreFaultsNotAbsentData) {
  TEST_DATABASE database;
  database.write("fam/micro/model/ok.json", R"({"MF_OK": 1})")
      .write("fam/micro/plain", "a file, not a folder");
  const std::string micro = database.root() + "/fam/micro";
  // A directory that carries a data file's name: it is found, but cannot be read as a file.
  std::filesystem::create_directories(micro + "/model/folder.json");
  // The two links point at each other, so following either one never ends at a file. A link may be
  // created before its target exists.
  std::filesystem::create_symlink(micro + "/model/loop_b.json", micro + "/model/loop_a.json");
  std::filesystem::create_symlink(micro + "/model/loop_a.json", micro + "/model/loop_b.json");
  database.open();
  // The expected texts are built from the root that the library reports, since the messages must
  // contain that path.
  const std::string root = utn_get_device_database_root();
  const struct {
    const char* name;
    const char* group;
    const char* data;
    int level;
    std::string line;
  } cases[] = {
      {"missing", "model", "none", 1, "no micro data " + root + "/fam/micro/model/none.json"},
      {"missing_group", "Z9", "none", 1, "no micro data " + root + "/fam/micro/Z9/none.json"},
      {"group_is_a_file", "plain", "cfg", 0,
       "cannot open " + root + "/fam/micro/plain/cfg.json: Not a directory"},
      {"link_loop", "model", "loop_a", 0,
       "cannot open " + root + "/fam/micro/model/loop_a.json: Too many levels of symbolic links"},
      {"directory", "model", "folder", 0,
       "cannot open " + root + "/fam/micro/model/folder.json: Is a directory"},
  };
  PE_MICRO_TNODES loader("fam");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(loader.fetch_micro_tnodes_dag(c.group, c.data, "").get_root(), nullptr);
    std::vector<std::string> lines;
    for (const TEST_DEBUG_LINE& line : captured.lines) {
      // More detailed lines are ignored. Each kept line is prefixed with its level, as in "1 no
      // micro data ...", so one comparison checks the level, the text and that there is exactly
      // one line.
      if (line.level <= 1) lines.push_back(std::to_string(line.level) + " " + line.text);
    }
    EXPECT_EQ(lines, std::vector<std::string>{std::to_string(c.level) + " " + c.line});
  }
  // The faults before it must not spoil the loader: a good file in the same group still loads.
  EXPECT_NE(loader.fetch_micro_tnodes_dag("model", "ok", "").get_root(), nullptr);
}

}  // namespace
