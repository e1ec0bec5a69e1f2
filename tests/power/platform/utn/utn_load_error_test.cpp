// Refused loads report their fault as fields: the path, the position, the
// cause and the kind of fault, and text() gives the store's one-line form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;

TEST(UtnLoadErrorTest, RefusedTextsGiveLineColumnAndCause) {
  const struct {
    const char* name;
    const char* json;
    int line;
    int column;
    const char* cause;
  } cases[] = {
      {"array", "{\n  \"A\": [1]\n}", 2, 8, "array is not allowed"},
      {"duplicate", "{\"A\": 1,\n\"A\": 2}", 2, 1, "duplicate member \"A\""},
      {"truncated", "{\"A\": {", 1, 8, "unexpected end of input"},
      {"empty", "", 1, 1, "empty input (a JSON object is expected)"},
      {"nan", "{\"A\": NaN}", 1, 7,
       "'NaN' is not valid JSON (a name or a text needs quotes; a number is written in digits, and NaN and "
       "Infinity have no JSON form)"},
      {"unquoted_text", "{\"A\": {\"B\": 1,\n \"C\": INTEGER}}", 2, 7,
       "'INTEGER' is not valid JSON (a name or a text needs quotes; a number is written in digits, and NaN "
       "and Infinity have no JSON form)"},
      {"missing_comma", "{\"A\": 1 \"B\": 2}", 1, 9,
       "not valid JSON (missing or superfluous comma, colon, brace or quote)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UTN_LOAD_ERROR error;
    EXPECT_FALSE(utn_dag_from_json(c.json, error));
    EXPECT_EQ(error.path, "<json text>");
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
    EXPECT_EQ(error.cause, c.cause);
    EXPECT_EQ(error.fault, UTN_LOAD_FAULT::TEXT);
    EXPECT_EQ(error.text(),
              "<json text>:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.cause);
  }
}

// A text value followed by ':' is no member name. The parser skips a value
// that nobody read by its brackets alone, and took such a text for a name
// whose value it skipped: these were loaded as if valid (the first, with
// its value's braces, came from a fuzz run).
TEST(UtnLoadErrorTest, ATextFollowedByAColonIsRefusedWhereverItStands) {
  const char* const texts[] = {
      "{\"A\":{\"B\":\"\":{{{{{}}}{{{{}}}}}{}}{{}}}}}",
      "{\"A\": {\"B\": \"x\": {\"C\": 1}}, \"D\": 1}",
      "{\"A\": {\"B\": \"\": {}, \"C\": \"\"}}",
      "{\"A\": \"x\": {\"B\": {}}}",
  };
  TEST_DATABASE database;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    UTN_LOAD_ERROR error;
    EXPECT_FALSE(utn_dag_from_json(text, error));
    EXPECT_EQ(error.fault, UTN_LOAD_FAULT::TEXT);
    EXPECT_GT(error.line, 0);
    UTN_ORIGINS origins;
    EXPECT_FALSE(utn_dag_from_json_with_origins(text, origins, error));
    database.write("colon.json", text);
    EXPECT_FALSE(utn_load_json_file(database.root() + "/colon.json", error));
  }
}

TEST(UtnLoadErrorTest, FilesThatCannotBeReadHaveNoPosition) {
  TEST_DATABASE database;
  database.write("plain.json", R"({"LE_A": 1})").write("big.json", R"({"LE_BIG": "0123456789"})");
  const fs::path root = database.root();
  fs::create_directories(root / "folder.json");
  ASSERT_EQ(::mkfifo((root / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink(root / "loop_b.json", root / "loop_a.json");
  fs::create_symlink(root / "loop_a.json", root / "loop_b.json");

  const std::size_t limit_before = utn_set_max_file_bytes(16);
  const struct {
    const char* name;
    std::string path;
    UTN_LOAD_FAULT fault;
    std::string text;
  } cases[] = {
      {"missing", (root / "missing.json").string(), UTN_LOAD_FAULT::NOT_FOUND,
       "cannot open " + (root / "missing.json").string() + ": No such file or directory"},
      {"missing_folder", (root / "no" / "x.json").string(), UTN_LOAD_FAULT::NOT_FOUND,
       "cannot open " + (root / "no" / "x.json").string() + ": No such file or directory"},
      {"a_file_in_place_of_a_folder", (root / "plain.json" / "x.json").string(), UTN_LOAD_FAULT::CANNOT_OPEN,
       "cannot open " + (root / "plain.json" / "x.json").string() + ": Not a directory"},
      {"link_loop", (root / "loop_a.json").string(), UTN_LOAD_FAULT::CANNOT_OPEN,
       "cannot open " + (root / "loop_a.json").string() + ": Too many levels of symbolic links"},
      {"directory", (root / "folder.json").string(), UTN_LOAD_FAULT::CANNOT_OPEN,
       "cannot open " + (root / "folder.json").string() + ": Is a directory"},
      {"fifo", (root / "fifo.json").string(), UTN_LOAD_FAULT::CANNOT_OPEN,
       "cannot open " + (root / "fifo.json").string() + ": not a regular file"},
      {"larger_than_the_limit", (root / "big.json").string(), UTN_LOAD_FAULT::TOO_LARGE,
       (root / "big.json").string() +
           ": the file has 24 bytes, more than the limit of 16 (utn_set_max_file_bytes raises it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UTN_LOAD_ERROR error;
    UTN_ORIGINS origins;
    EXPECT_FALSE(utn_load_json_file_with_origins(c.path, origins, error));
    EXPECT_EQ(error.path, c.path);
    EXPECT_EQ(error.line, 0);
    EXPECT_EQ(error.column, 0);
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_EQ(error.text(), c.text);
    UTN_LOAD_ERROR plain_error;
    EXPECT_FALSE(utn_load_json_file(c.path, plain_error));
    EXPECT_EQ(plain_error.text(), c.text);
  }
  // Within the limit the same file loads.
  EXPECT_EQ(utn_set_max_file_bytes(limit_before), 16u);
  UTN_LOAD_ERROR error;
  EXPECT_TRUE(utn_load_json_file((root / "big.json").string(), error)) << error.text();
}

// A refused text gives the same fault from a file as from memory, whatever
// the memory the file is read into held before: for a text whose braces do
// not balance, the parser reads the byte after the content.
TEST(UtnLoadErrorTest, RefusedFilesFailAsTheirTextsDo) {
  TEST_DATABASE database;
  const char* const texts[] = {
      "{\"A\": {\"B\": 1, \"B\": 2}}}\n",
      "{\"A\": {\"B\": 1, \"B\": 2}, \"C\": 1}}, \"E\": 2}\n",
      "{\"A\": {\"B\": \"x\"",
  };
  // Bytes that would read as JSON structure if they were taken for content.
  const char stale_bytes[] = {'}', '"', '{', ',', ':'};
  int serial = 0;
  for (const char* refused : texts) {
    // Blanks first give the file a size no other allocation of the load has.
    const std::string text = std::string(3000, ' ') + refused;
    UTN_LOAD_ERROR expected;
    ASSERT_FALSE(utn_dag_from_json(text, expected)) << text;
    for (const char stale : stale_bytes) {
      SCOPED_TRACE(std::string(refused) + " followed by " + stale);
      const std::string name = "t" + std::to_string(++serial) + ".json";
      database.write(name, text);
      const std::string path = (fs::path(database.root()) / name).string();
      // Memory of the size the reader asks for, filled and freed just
      // before: the allocator hands the same block to the read.
      const std::size_t size = text.size() + 64;
      delete[] static_cast<char*>(std::memset(new char[size], stale, size));
      UTN_LOAD_ERROR error;
      EXPECT_FALSE(utn_load_json_file(path, error));
      EXPECT_EQ(error.line, expected.line);
      EXPECT_EQ(error.column, expected.column);
      EXPECT_EQ(error.cause, expected.cause);
    }
  }
}

}  // namespace

namespace {

TEST(UtnListFolderTest, ListsSortedEntriesAndRefusesWhatIsNoFolder) {
  TEST_DATABASE db;
  db.write("folder/b.json", "{}").write("folder/a.json", "{}").write("folder/sub/c.json", "{}");
  const fs::path root = db.root();
  fs::create_symlink(root / "folder/sub", root / "folder/link");
  fs::create_symlink(root / "loop", root / "loop");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

  std::vector<UTN_FOLDER_ENTRY> entries;
  UTN_LOAD_ERROR error;
  ASSERT_TRUE(utn_list_folder((root / "folder").string(), entries, error));
  std::vector<std::string> listed;
  for (const UTN_FOLDER_ENTRY& entry : entries)
    listed.push_back(entry.name + (entry.is_folder ? "/" : "") + (entry.is_link ? "@" : ""));
  EXPECT_EQ(listed, (std::vector<std::string>{"a.json", "b.json", "link@", "sub/"}));

  const struct {
    const char* name;
    const char* relative;
    UTN_LOAD_FAULT fault;
    const char* cause;
  } refused[] = {
      {"missing", "missing", UTN_LOAD_FAULT::NOT_FOUND, "No such file or directory"},
      {"a_file", "folder/a.json", UTN_LOAD_FAULT::CANNOT_OPEN, "Not a directory"},
      {"a_link_loop", "loop", UTN_LOAD_FAULT::CANNOT_OPEN, "Too many levels of symbolic links"},
      {"a_fifo", "fifo", UTN_LOAD_FAULT::CANNOT_OPEN, "Not a directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<UTN_FOLDER_ENTRY> kept{{"kept", false, false}};
    EXPECT_FALSE(utn_list_folder((root / c.relative).string(), kept, error));
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_EQ(error.cause, c.cause);
    EXPECT_EQ(error.path, (root / c.relative).string());
    ASSERT_EQ(kept.size(), 1u);  // unchanged
  }
}

}  // namespace
