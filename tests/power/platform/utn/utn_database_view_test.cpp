// Databases opened as views beside the process-wide one: each answers from
// its own files on the threads where its scope is active, and the
// process-wide database is never changed by them.
#include "power/interfaces/utn_database_view.h"

#include <gtest/gtest.h>

#include <thread>

#include "power/interfaces/pe.h"
#include "tests/support/test_database.h"

namespace {

// A database of one family "fam" whose data set "ds" holds VALUE = `value`
// and whose category table names CAT with user name `user_name`.
void write_version(TEST_DATABASE& database, const std::string& value, const std::string& user_name) {
  database.write("fam/ds.json", "{\"VALUE\": " + value + "}");
  database.write("hier_categories.json", "{\"CAT\": \"" + user_name + "\"}");
}

float value_of(const char* family = "fam") {
  UTN_MICRO_TNODES_DAG* tree = read_dag_from_pdb("ds", family);
  if (tree == nullptr) return -1.0f;
  return tree->get_root()
      .get_child(utn_get_utn_micro_tnodes_enum_by_string("VALUE"))
      .get_stored_value()
      .get_float();
}

TEST(DatabaseView, EachViewAnswersFromItsOwnFilesBesideTheProcessWideDatabase) {
  TEST_DATABASE process_wide, old_version, new_version;
  write_version(process_wide, "1.0", "Process");
  write_version(old_version, "2.0", "Old");
  write_version(new_version, "3.0", "New");
  process_wide.open();
  const std::string root = utn_get_device_database_root();
  const std::shared_ptr<UTN_DATABASE_VIEW> old_view = utn_open_database_view(old_version.root());
  const std::shared_ptr<UTN_DATABASE_VIEW> new_view = utn_open_database_view(new_version.root());
  EXPECT_EQ(utn_get_device_database_root(), root);
  EXPECT_EQ(utn_database_view_root(*old_view), std::filesystem::canonical(old_version.root()).string());

  const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string("CAT");
  ASSERT_NE(category, PE_HIER_CATEGORY_INVALID);
  EXPECT_EQ(value_of(), 1.0f);
  EXPECT_STREQ(pe_get_user_string(category), "Process");
  {
    const UTN_DATABASE_SCOPE old_scope(old_view.get());
    EXPECT_EQ(utn_get_device_database_root(), utn_database_view_root(*old_view));
    EXPECT_EQ(value_of(), 2.0f);
    EXPECT_STREQ(pe_get_user_string(category), "Old");
    EXPECT_EQ(pe_get_pe_hier_category_enum_by_string("CAT"), category);  // one number per name
    {
      const UTN_DATABASE_SCOPE new_scope(new_view.get());
      EXPECT_EQ(value_of(), 3.0f);
      EXPECT_STREQ(pe_get_user_string(category), "New");
      const UTN_DATABASE_SCOPE process_scope(nullptr);
      EXPECT_EQ(value_of(), 1.0f);
    }
    EXPECT_EQ(value_of(), 2.0f);  // scopes nest
    // Another thread has the process-wide database until it opens a scope.
    std::thread([&] {
      EXPECT_EQ(value_of(), 1.0f);
      const UTN_DATABASE_SCOPE scope(new_view.get());
      EXPECT_EQ(value_of(), 3.0f);
    }).join();
  }
  EXPECT_EQ(value_of(), 1.0f);
  EXPECT_STREQ(pe_get_user_string(category), "Process");
}

TEST(DatabaseView, AViewReadsTheFilesAsTheyAreWhenItFirstNeedsThem) {
  TEST_DATABASE database;
  write_version(database, "1.0", "C");
  const std::shared_ptr<UTN_DATABASE_VIEW> first = utn_open_database_view(database.root());
  {
    const UTN_DATABASE_SCOPE scope(first.get());
    EXPECT_EQ(value_of(), 1.0f);
  }
  database.write("fam/ds.json", "{\"VALUE\": 5.0}");
  const std::shared_ptr<UTN_DATABASE_VIEW> second = utn_open_database_view(database.root());
  const UTN_DATABASE_SCOPE scope(second.get());
  EXPECT_EQ(value_of(), 5.0f);
  const UTN_DATABASE_SCOPE back(first.get());
  EXPECT_EQ(value_of(), 1.0f);  // kept while the view lives
}

TEST(DatabaseView, APinThatDisagreesIsAPinClashNamingBothFilesAndChangesNothing) {
  TEST_DATABASE first, second, broken;
  first.write("keys.json", "{\"VIEW_PINNED\": 8950}");
  second.write("keys.json", "{\"VIEW_PINNED\": 8951}");
  broken.write("keys.json", "{\"VIEW_OTHER_PIN\": 8952}").write("hier_categories.json", "{\"X\": 1}");
  const std::shared_ptr<UTN_DATABASE_VIEW> view = utn_open_database_view(first.root());
  try {
    utn_open_database_view(second.root());
    FAIL() << "opened a view whose pin clashes";
  } catch (const UTN_LOAD_EXCEPTION& error) {
    EXPECT_EQ(error.error().fault, UTN_LOAD_FAULT::PIN_CLASH);
    EXPECT_EQ(error.error().path, std::filesystem::canonical(second.root()).string() + "/keys.json");
    EXPECT_NE(error.error().cause.find(std::filesystem::canonical(first.root()).string() + "/keys.json"),
              std::string::npos)
        << error.error().cause;
  }
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("VIEW_PINNED"), 8950);
  // A view whose category table is broken does not open, and its pins go.
  EXPECT_THROW(utn_open_database_view(broken.root()), UTN_LOAD_EXCEPTION);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("VIEW_OTHER_PIN"), UTN_MICRO_TNODES_INVALID);
  EXPECT_THROW(utn_open_database_view(first.root() + "/no-such-folder"), std::runtime_error);
}

}  // namespace
