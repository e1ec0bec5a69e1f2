// The two tables read when a database is opened (keys.json and
// hier_categories.json), broken on disk: the open throws std::runtime_error
// naming the file and the fault, and the open database stays as it was. A
// table reached through a link out of the root is not read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "power/interfaces/pe.h"
#include "power/interfaces/utn_dag.h"
#include "power/interfaces/utn_load.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;

// Opens databases whose keys.json or hier_categories.json is unusable, and checks the exact fault
// and what survives it. The first test opens a good database, then tries broken ones against it,
// so a refused open can be seen to leave the root, categories and keys alone. The second reads the
// fault as fields from UTN_LOAD_EXCEPTION, and the last opens a root through a link, which must
// work although links leading out of the root are refused.
TEST(UtnOpenFaultsTest, BrokenTablesStopTheOpenAndKeepTheOpenDatabase) {
  enum class FAULT { LINK_OUT_OF_ROOT, LINK_LOOP, DIRECTORY, FIFO };
  const struct {
    const char* name;
    const char* table;
    FAULT fault;
    // Null for the links out of the root: their message names the resolved target, which is known
    // only once the loop has created its directories.
    const char* cause;  // after "<root>/<table>"
  } cases[] = {
      {"keys_link_out_of_root", "keys.json", FAULT::LINK_OUT_OF_ROOT, nullptr},
      {"categories_link_out_of_root", "hier_categories.json", FAULT::LINK_OUT_OF_ROOT, nullptr},
      {"keys_link_loop", "keys.json", FAULT::LINK_LOOP, ": Too many levels of symbolic links"},
      {"categories_link_loop", "hier_categories.json", FAULT::LINK_LOOP,
       ": Too many levels of symbolic links"},
      {"keys_directory", "keys.json", FAULT::DIRECTORY, ": Is a directory"},
      {"categories_directory", "hier_categories.json", FAULT::DIRECTORY, ": Is a directory"},
      {"keys_fifo", "keys.json", FAULT::FIFO, ": not a regular file"},
      {"categories_fifo", "hier_categories.json", FAULT::FIFO, ": not a regular file"},
  };
  TEST_DATABASE kept;
  kept.write("hier_categories.json", R"({"OF_KEPT": "Kept"})");
  kept.open();
  const std::string kept_root = utn_get_device_database_root();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEST_DATABASE database;
    TEST_DATABASE outside;
    // Valid tables outside: reading them would make the open succeed.
    outside.write("keys.json", R"({"OF_OUTSIDE_PIN": 424242})");
    outside.write("hier_categories.json", R"({"OF_OUTSIDE": "Outside"})");
    // A valid category table is written first, so in the keys.json cases the table under test is
    // the only broken one.
    database.write("hier_categories.json", R"({"OF_INSIDE": "Inside"})");
    const fs::path table = fs::path(database.root()) / c.table;
    // Clears the way for the replacement: creating a link or fifo where the category table already
    // stands would fail. For keys.json nothing is there yet, and remove() then just returns false.
    fs::remove(table);
    switch (c.fault) {
      case FAULT::LINK_OUT_OF_ROOT:
        fs::create_symlink(fs::path(outside.root()) / c.table, table);
        break;
      case FAULT::LINK_LOOP:
        // Probing a link loop once found "no such file", and the database
        // opened without its table.
        fs::create_symlink(fs::path(database.root()) / "loop.json", table);
        // Closes the circle, for example keys.json -> loop.json -> keys.json. The first link may
        // be made while its target is still absent, as creating a link does not check the target.
        fs::create_symlink(table, fs::path(database.root()) / "loop.json");
        break;
      case FAULT::DIRECTORY:
        fs::create_directories(table);
        break;
      case FAULT::FIFO:
        // Opening a fifo for reading normally waits for a writer, and none comes here, so a store
        // that opened it in that way would hang this test.
        ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0);
        break;
    }
    // Only the root is made canonical and the table name is appended as it stands. Resolving the
    // whole path would throw on a link loop and would give the outside file for a link out of the
    // root.
    const std::string root = fs::canonical(database.root()).string();
    const std::string path = root + "/" + c.table;
    const std::string expected = c.cause != nullptr
                                     ? "cannot open " + path + c.cause
                                     : "cannot open " + path + ": it resolves to " +
                                           fs::canonical(outside.root()).string() + "/" + c.table +
                                           ", outside the device database root " + root;
    try {
      database.open();
      ADD_FAILURE() << "the open succeeded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), expected);
    }
    EXPECT_EQ(utn_get_device_database_root(), kept_root);
    // Categories and keys are checked apart from the root, because an open could restore the path
    // and still have replaced the tables behind it.
    EXPECT_NE(pe_get_pe_hier_category_enum_by_string("OF_KEPT"), PE_HIER_CATEGORY_INVALID);
    EXPECT_EQ(pe_get_pe_hier_category_enum_by_string("OF_OUTSIDE"), PE_HIER_CATEGORY_INVALID);
    EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("OF_OUTSIDE_PIN"), UTN_MICRO_TNODES_INVALID);
  }
}

// A refused open names the file, the position and the cause as fields.
TEST(UtnOpenFaultsTest, FaultsCarryTheirFileAndPosition) {
  const struct {
    const char* name;
    const char* table;
    const char* text;
    int line;
    int column;
    const char* cause;
  } cases[] = {
      {"keys_not_json", "keys.json", "{\"OF_P\": 1,}", 1, 12,
       "not valid JSON (missing or superfluous comma, colon, brace or quote)"},
      {"pin_clash", "keys.json", "{\"OF_PIN_OK\": 7777,\n \"SUPPLY_MAP\": 1}", 2, 2,
       "pin \"SUPPLY_MAP\": 1 clashes with the fixed key SUPPLY_MAP = 8870"},
      {"pin_not_an_integer", "keys.json", "{\"OF_PIN\":\n  2.5}", 2, 3,
       "pin \"OF_PIN\": the number must be an integer"},
      {"category_without_a_user_name", "hier_categories.json", "{\"OF_A\": \"A\",\n \"OF_B\": 2}", 2, 10,
       "category OF_B must map to its user name, a text"},
      {"categories_not_json", "hier_categories.json", "{\"OF_A\": [\"A\"]}", 1, 10, "array is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEST_DATABASE database;
    database.write(c.table, c.text);
    const std::string path = fs::canonical(database.root()).string() + "/" + c.table;
    try {
      database.open();
      ADD_FAILURE() << "the open succeeded";
    } catch (const UTN_LOAD_EXCEPTION& exception) {
      const UTN_LOAD_ERROR& error = exception.error();
      EXPECT_EQ(error.path, path);
      EXPECT_EQ(error.line, c.line);
      // The column depends on the kind of fault. A clashing pin is reported at its name, column 2
      // for SUPPLY_MAP, while a value of the wrong kind is reported at the value: in ' "OF_B": 2'
      // the name starts at column 2 and the 2 stands at column 10.
      EXPECT_EQ(error.column, c.column);
      EXPECT_EQ(error.cause, c.cause);
      EXPECT_EQ(error.fault, UTN_LOAD_FAULT::TEXT);
      EXPECT_EQ(std::string(exception.what()), error.text());
    }
  }
}

// A root that is itself a link is resolved once, at the open: its files are
// inside it.
TEST(UtnOpenFaultsTest, LinkedRootIsResolvedAndItsFilesRead) {
  TEST_DATABASE database;
  TEST_DATABASE links;
  database.write("hier_categories.json", R"({"OF_LINKED": "Linked"})");
  database.write("fam/ds.json", R"({"OF_LINKED_DS": 1})");
  const fs::path link = fs::path(links.root()) / "db";
  fs::create_directory_symlink(database.root(), link);
  // Opens by the link's path, not by the directory's own. If the root were kept as the link, the
  // resolved paths of its files would not lie under it, and they would be refused as outside the
  // root.
  utn_open_device_database(link.string());
  EXPECT_EQ(utn_get_device_database_root(), fs::canonical(database.root()).string());
  EXPECT_NE(pe_get_pe_hier_category_enum_by_string("OF_LINKED"), PE_HIER_CATEGORY_INVALID);
  // Reads fam/ds.json after the open, so data sets loaded later are covered as well as the
  // category table read during it.
  EXPECT_NE(read_dag_from_pdb("ds", "fam"), nullptr);
}

// Whether a path stays in the root, every link below the root followed (the
// root's own components, canonical already, are not looked at again): links
// absolute and relative, to files and to folders, in chains, "..", loops and
// missing targets. An escape names where the path resolves, as canonical()
// resolves it.
TEST(UtnOpenFaultsTest, PathsStayInTheRootOnlyWhenEveryLinkBelowItDoes) {
  TEST_DATABASE database;
  TEST_DATABASE outside;
  database.write("fam/a.json", "{}").write("fam/sub/b.json", "{}");
  outside.write("x.json", "{}");
  const fs::path root = fs::canonical(database.root());
  const fs::path away = fs::canonical(outside.root());
  const fs::path fam = root / "fam";
  fs::create_symlink(fam / "a.json", fam / "in_absolute");
  fs::create_symlink("sub/b.json", fam / "in_relative");
  fs::create_symlink("../fam/./a.json", fam / "in_up_and_back");
  fs::create_directory_symlink(fam / "sub", fam / "in_folder");
  fs::create_symlink(away / "x.json", fam / "out_absolute");
  fs::create_symlink(fs::relative(away / "x.json", fam), fam / "out_relative");
  fs::create_directory_symlink(away, fam / "out_folder");
  fs::create_symlink("chain_2", fam / "chain_1");
  fs::create_symlink(away / "x.json", fam / "chain_2");
  fs::create_symlink("loop_2", fam / "loop_1");
  fs::create_symlink("loop_1", fam / "loop_2");
  fs::create_symlink(away / "none.json", fam / "dangling");
  const struct {
    std::string path;  // below the root
    bool stays;
  } cases[] = {
      {"fam/a.json", true},
      {"fam/in_absolute", true},
      {"fam/in_relative", true},
      {"fam/in_up_and_back", true},
      {"fam/in_folder/b.json", true},
      {"fam/sub/../a.json", true},
      {"fam/out_absolute", false},
      {"fam/out_relative", false},
      {"fam/out_folder/x.json", false},
      {"fam/chain_1", false},
      {"fam/../../" + fs::relative(away, root.parent_path()).string() + "/x.json", false},
      {"fam/in_folder/../../../" + fs::relative(away, root.parent_path()).string() + "/x.json", false},
      // Paths that do not resolve stay in, for the read to report.
      {"fam/loop_1", true},
      {"fam/missing.json", true},
      {"fam/dangling", true},
      {"fam/a.json/x.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = (root / c.path).string();
    UTN_LOAD_ERROR error;
    EXPECT_EQ(utn_path_stays_in_root(root.string(), path, error), c.stays);
    if (!c.stays) {
      EXPECT_EQ(error.cause, "it resolves to " + fs::canonical(path).string() +
                                 ", outside the device database root " + root.string());
      EXPECT_EQ(error.fault, UTN_LOAD_FAULT::CANNOT_OPEN);
      EXPECT_EQ(error.path, path);
    }
  }
}

}  // namespace
