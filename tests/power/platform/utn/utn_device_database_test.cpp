// read_dag_from_pdb over a temporary device database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "tests/support/internal_error.h"
#include "tests/support/test_database.h"

namespace {

// The level-0 lines of the store among `captured`.
std::vector<std::string> store_lines(const CAPTURED_DEBUG_LINES& captured) {
  std::vector<std::string> lines;
  for (const TEST_DEBUG_LINE& line : captured.lines) {
    // Only level 0 passes: the detail line a successful read writes has level 1, so a list from
    // here holds failure messages alone.
    if (line.module == "UTN" && line.level == 0) lines.push_back(line.text);
  }
  return lines;
}

// googletest builds a new fixture object for each test, so every test gets its own folder of
// files, and one that writes or replaces a file does not disturb the next.
class UtnDeviceDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    // The exact layout of these texts matters, because the expected messages quote line and
    // column. In truncated.json the second line has 8 characters, so the input ends at 2:9; in
    // not_json.json two blanks put oops at 2:3. secret.json and .hidden.json hold valid JSON, so a
    // null answer for them comes from the check of the name and not from a missing or broken file.
    database.write("fam/ddb_fam_som_pwr.json", R"({"DB_SOM": {"TYPICAL": 1.25}})")
        .write("fam/other.v2-x.json", R"({"DB_OTHER": "x"})")
        .write("fam/not_json.json", "{\"A\": 1,\n  oops}")
        .write("fam/truncated.json", "{\"A\": {\n  \"B\": 1")
        .write("fam/array.json", "{\n  \"A\": [1, 2]\n}")
        .write("fam/true.json", R"({"A": true})")
        .write("fam/false.json", R"({"A": {"B": false}})")
        .write("fam/null.json", R"({"A": null})")
        .write("fam/duplicate.json", "{\n  \"FOO\": 1,\n  \"FOO\": 2\n}")
        .write("fam/too_big.json", R"({"A": 1e39})")
        .write("fam/empty.json", "")
        .write("secret.json", R"({"SECRET": 1})")
        .write("fam/.hidden.json", R"({"HIDDEN": 1})")
        .write("plainfam", "a file where a family folder should be");
    // A folder that bears a data set's file name: the path exists, yet there is no text to read
    // from it.
    std::filesystem::create_directories(database.root() + "/fam/folder.json");
    // The target does not exist yet, which create_symlink accepts; the second link then closes the
    // loop.
    std::filesystem::create_symlink(database.root() + "/fam/loop_b.json",
                                    database.root() + "/fam/loop_a.json");
    std::filesystem::create_symlink(database.root() + "/fam/loop_a.json",
                                    database.root() + "/fam/loop_b.json");
    database.open();
    // Taken from the store and not from the fixture's own path, because opening resolves links in
    // the root and the messages show the resolved form.
    root = utn_get_device_database_root();
  }

  TEST_DATABASE database;
  std::string root;
};

TEST_F(UtnDeviceDatabaseTest, ReadsADataSetOnceAndKeepsIt) {
  CAPTURED_DEBUG_LINES captured;
  UTN_MICRO_TNODES_DAG* som = read_dag_from_pdb("ddb_fam_som_pwr", "fam");
  ASSERT_NE(som, nullptr);
  EXPECT_EQ(som->get_source(), root + "/fam/ddb_fam_som_pwr.json");
  // 1.25 has an exact binary form, so comparing floats for equality holds here.
  EXPECT_EQ(
      som->get_root()
          .move_to_dag_branch({utn_get_utn_micro_tnodes_enum_by_string("DB_SOM"), UTN_MICRO_TNODES_TYPICAL})
          .get_data()
          .get_float(),
      1.25f);
  // Compares addresses: the second call must return the same tree, not an equal copy.
  EXPECT_EQ(read_dag_from_pdb("ddb_fam_som_pwr", "fam"), som);
  EXPECT_NE(read_dag_from_pdb("other.v2-x", "fam"), nullptr);
  // One detail line per file actually read; the cached answer reads nothing.
  ASSERT_EQ(captured.lines.size(), 2u);
  EXPECT_EQ(captured.lines[0].level, 1);
  // The three nodes are the root, DB_SOM and TYPICAL. The 48 bytes are not the file's length, as
  // its text has only 29 characters.
  EXPECT_EQ(captured.lines[0].text, "read " + root + "/fam/ddb_fam_som_pwr.json: 3 nodes, 48 bytes");
  EXPECT_NE(captured.lines[1].text.find("/fam/other.v2-x.json"), std::string::npos);
}

TEST_F(UtnDeviceDatabaseTest, TwoRootsNeverShareATree) {
  UTN_MICRO_TNODES_DAG* first = read_dag_from_pdb("ddb_fam_som_pwr", "fam");
  TEST_DATABASE second;
  // Opening the second database replaces the process-wide one, so the next read has the same name
  // and family but another root.
  second.write("fam/ddb_fam_som_pwr.json", R"({"DB_SOM": {"TYPICAL": 2.5}})").open();
  UTN_MICRO_TNODES_DAG* other = read_dag_from_pdb("ddb_fam_som_pwr", "fam");
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->get_root().get_children()[0].get_child(UTN_MICRO_TNODES_TYPICAL).get_data().get_float(),
            2.5f);
  // The first tree lives on, and reopening the first root finds it again.
  database.open();
  // The tree is found by its address again, so switching roots and back neither drops nor rebuilds
  // what was read under the first root.
  EXPECT_EQ(read_dag_from_pdb("ddb_fam_som_pwr", "fam"), first);
}

TEST_F(UtnDeviceDatabaseTest, FailuresAnswerNullWithOneLevel0Line) {
  const struct {
    const char* case_name;
    std::string name;
    std::string family;
    std::string line;  // the whole message, with "<root>" for the root
  } cases[] = {
      {"missing_file", "missing", "fam", "cannot open <root>/fam/missing.json: No such file or directory"},
      {"missing_family", "ddb_fam_som_pwr", "nofam",
       "cannot open <root>/nofam/ddb_fam_som_pwr.json: No such file or directory"},
      {"folder", "folder", "fam", "cannot open <root>/fam/folder.json: Is a directory"},
      {"family_is_a_file", "ddb_fam_som_pwr", "plainfam",
       "cannot open <root>/plainfam/ddb_fam_som_pwr.json: Not a directory"},
      {"link_loop", "loop_a", "fam", "cannot open <root>/fam/loop_a.json: Too many levels of symbolic links"},
      {"not_json", "not_json", "fam",
       "<root>/fam/not_json.json:2:3: 'oops' is not valid JSON (a name or a text needs quotes; a number is "
       "written in digits, and NaN and Infinity have no JSON form)"},
      {"truncated", "truncated", "fam", "<root>/fam/truncated.json:2:9: unexpected end of input"},
      {"empty", "empty", "fam", "<root>/fam/empty.json:1:1: empty input (a JSON object is expected)"},
      {"array", "array", "fam", "<root>/fam/array.json:2:8: array is not allowed"},
      {"true", "true", "fam", "<root>/fam/true.json:1:7: true is not allowed"},
      {"false", "false", "fam", "<root>/fam/false.json:1:13: false is not allowed"},
      {"null", "null", "fam", "<root>/fam/null.json:1:7: null is not allowed"},
      {"duplicate", "duplicate", "fam", "<root>/fam/duplicate.json:3:3: duplicate member \"FOO\""},
      {"too_big", "too_big", "fam", "<root>/fam/too_big.json:1:7: number 1e39 does not fit a float"},
      {"name_with_separator", "../secret", "fam",
       "read_dag_from_pdb: invalid data-set name \"../secret\": contains a path separator"},
      {"name_dot_dot", "..", "fam", "read_dag_from_pdb: invalid data-set name \"..\": starts with a dot"},
      {"name_inner_dot_dot", "a..b", "fam",
       "read_dag_from_pdb: invalid data-set name \"a..b\": contains \"..\""},
      {"name_leading_dot", ".hidden", "fam",
       "read_dag_from_pdb: invalid data-set name \".hidden\": starts with a dot"},
      {"name_empty", "", "fam", "read_dag_from_pdb: invalid data-set name \"\": is empty"},
      {"name_space", "a b", "fam",
       "read_dag_from_pdb: invalid data-set name \"a b\": contains a character other than letters, digits, "
       "'_', '.' "
       "and '-'"},
      {"family_up", "secret", "..", "read_dag_from_pdb: invalid family name \"..\": starts with a dot"},
      {"family_with_separator", "secret", "fam/..",
       "read_dag_from_pdb: invalid family name \"fam/..\": contains a path separator"},
      {"family_absolute", "passwd", "/etc",
       "read_dag_from_pdb: invalid family name \"/etc\": contains a path separator"},
      {"family_empty", "secret", "", "read_dag_from_pdb: invalid family name \"\": is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.case_name);
    // A new capture for each case, so the counts below cover this one call.
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(read_dag_from_pdb(c.name, c.family), nullptr);
    std::string expected = c.line;
    // Messages that refuse a name hold no placeholder, and replace() at npos would throw
    // std::out_of_range. The 6 is the length of "<root>"; no case has it twice, so one replacement
    // is enough.
    const std::size_t at = expected.find("<root>");
    if (at != std::string::npos) expected.replace(at, 6, root);
    EXPECT_EQ(store_lines(captured), std::vector<std::string>{expected});
    // Counts lines of every module and level, which store_lines() filters out: a failed read must
    // not write a detail line either.
    EXPECT_EQ(captured.lines.size(), 1u);
  }
}

TEST_F(UtnDeviceDatabaseTest, FailuresAreNotCached) {
  {
    // The inner block ends this capture before the file is written and read successfully.
    CAPTURED_DEBUG_LINES captured;
    EXPECT_EQ(read_dag_from_pdb("late", "fam"), nullptr);
    EXPECT_EQ(read_dag_from_pdb("late", "fam"), nullptr);
    EXPECT_EQ(store_lines(captured).size(), 2u);  // each failed call says why
  }
  database.write("fam/late.json", R"({"DB_LATE": 1})");
  // The same name failed twice above; it loads now only because the store looked at the disk
  // again.
  UTN_MICRO_TNODES_DAG* late = read_dag_from_pdb("late", "fam");
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->get_root().get_child(utn_get_utn_micro_tnodes_enum_by_string("DB_LATE")));
  // Once read, the tree stays, whatever happens to the file.
  database.write("fam/late.json", "[]");
  // The file now holds an array where an object is needed, so only the kept tree can give this
  // answer.
  EXPECT_EQ(read_dag_from_pdb("late", "fam"), late);
}

TEST(UtnValidDataNameTest, AcceptsOnlySafeNames) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"ddb_fam_som_pwr", true},
      {"a.b-c_D9", true},
      {"x.", true},
      {"", false},
      {".", false},
      {"..", false},
      {".x", false},
      {"a..b", false},
      {"a/b", false},
      {"/a", false},
      {"a\\b", false},
      {"a b", false},
      {"a\nb", false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    // The value is printed on failure because the cases have no names of their own. The two bytes
    // \xc3\xa9 are one accented letter in UTF-8: letters outside ASCII are refused.
    EXPECT_EQ(utn_is_valid_data_name(c.name), c.valid) << '"' << c.name << '"';
  }
  // The explicit length keeps the zero byte inside the string. As a plain literal it would end
  // after "a", a valid name, which is why this case cannot stand in the table of const char*
  // above.
  EXPECT_FALSE(utn_is_valid_data_name(std::string("a\0b", 3)));
}

TEST(UtnNoDatabaseTest, ReadWithoutAnOpenDatabaseSaysSo) {
  // The open database is state of the whole process, so this check is meaningful only when nothing
  // opened one before, for instance when the test runs in a process of its own.
  if (!utn_get_device_database_root().empty())
    GTEST_SKIP() << "a database was opened earlier in this process";
  CAPTURED_DEBUG_LINES captured;
  EXPECT_EQ(read_dag_from_pdb("ddb_fam_som_pwr", "fam"), nullptr);
  // Both names are valid, so the refusal comes from the absent database and not from the name
  // check; the message quotes both arguments because there is no root to build a path from.
  EXPECT_EQ(store_lines(captured),
            std::vector<std::string>{
                "read_dag_from_pdb(\"ddb_fam_som_pwr\", \"fam\"): no device database is open"});
}

}  // namespace
