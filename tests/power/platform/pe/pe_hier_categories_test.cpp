#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "power/interfaces/pe.h"
#include "tests/support/test_database.h"

namespace {

TEST(PeHierCategories, TableOfTheOpenDatabaseNamesTheCategories) {
  TEST_DATABASE first;
  first.write("hier_categories.json", R"({"PE_CORE": "Core logic", "PE_LUT6": "6-input LUT"})").open();
  const PE_HIER_CATEGORY_ENUM core = pe_get_pe_hier_category_enum_by_string("PE_CORE");
  const PE_HIER_CATEGORY_ENUM lut = pe_get_pe_hier_category_enum_by_string("PE_LUT6");
  ASSERT_NE(core, PE_HIER_CATEGORY_INVALID);
  ASSERT_NE(lut, PE_HIER_CATEGORY_INVALID);
  EXPECT_NE(core, lut);
  EXPECT_STREQ(pe_get_user_string(core), "Core logic");
  EXPECT_STREQ(pe_get_pe_hier_category_name(lut), "PE_LUT6");
  EXPECT_EQ(pe_get_pe_hier_category_enum_by_string("PE_NOT_THERE"), PE_HIER_CATEGORY_INVALID);
  EXPECT_EQ(pe_get_pe_hier_category_enum_by_string(nullptr), PE_HIER_CATEGORY_INVALID);

  // Another database: a name keeps its number, names it lacks are no categories.
  TEST_DATABASE second;
  second.write("hier_categories.json", R"({"PE_RAM": "Block RAM", "PE_CORE": "Fabric core"})").open();
  EXPECT_EQ(pe_get_pe_hier_category_enum_by_string("PE_CORE"), core);
  EXPECT_STREQ(pe_get_user_string(core), "Fabric core");
  EXPECT_EQ(pe_get_pe_hier_category_enum_by_string("PE_LUT6"), PE_HIER_CATEGORY_INVALID);
  EXPECT_STREQ(pe_get_user_string(lut), "");
  EXPECT_STREQ(pe_get_user_string(PE_HIER_CATEGORY_ENUM(-5)), "");
}

// Names are kept in the table's entries when short and apart when long:
// every length around the switch is found, named back in full and told from
// a name that differs in its last byte only.
TEST(PeHierCategories, NamesOfEveryLengthAroundTheInlineLimitAreFound) {
  std::string table = "{";
  std::vector<std::string> names;
  for (std::size_t length = 40; length <= 48; ++length) {
    names.push_back(std::string(length - 1, 'N') + "a");
    table +=
        (names.size() > 1 ? ", \"" : "\"") + names.back() + "\": \"user " + std::to_string(length) + "\"";
  }
  table += "}";
  TEST_DATABASE database;
  database.write("hier_categories.json", table).open();
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const PE_HIER_CATEGORY_ENUM category = pe_get_pe_hier_category_enum_by_string(name.c_str());
    ASSERT_NE(category, PE_HIER_CATEGORY_INVALID);
    EXPECT_EQ(pe_get_pe_hier_category_name(category), name);
    EXPECT_EQ(pe_get_user_string(category), "user " + std::to_string(name.size()));
    const std::string other = name.substr(0, name.size() - 1) + "b";
    EXPECT_EQ(pe_get_pe_hier_category_enum_by_string(other.c_str()), PE_HIER_CATEGORY_INVALID);
  }
}

TEST(PeHierCategories, InvalidTableIsRejectedAndTheOpenOneStays) {
  TEST_DATABASE good;
  good.write("hier_categories.json", R"({"PE_KEEP": "Kept"})").open();
  const struct {
    const char* name;
    const char* text;
    const char* expected;  // part of the error text
  } cases[] = {
      {"number_user_name", R"({"PE_X": 1})", "user name"},
      {"branch_user_name", R"({"PE_X": {}})", "user name"},
      {"not_json", R"({"PE_X": )", "hier_categories.json:1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEST_DATABASE bad;
    bad.write("hier_categories.json", c.text);
    try {
      bad.open();
      FAIL() << "opened";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
    EXPECT_NE(pe_get_pe_hier_category_enum_by_string("PE_KEEP"), PE_HIER_CATEGORY_INVALID);
    EXPECT_EQ(utn_get_device_database_root(), good.root());
  }
}

// Lookups take no lock: they run while another thread replaces the table,
// and each sees one whole table, the old or the new (ThreadSanitizer checks
// the hand-over).
TEST(PeHierCategories, LookupsRunWhileTheTableIsReplaced) {
  TEST_DATABASE first;
  TEST_DATABASE second;
  first.write("hier_categories.json", R"({"PE_SWAP_A": "A one", "PE_SWAP_B": "B one"})");
  second.write("hier_categories.json", R"({"PE_SWAP_A": "A two", "PE_SWAP_C": "C two"})");
  first.open();
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::thread reader([&] {
    while (!done.load()) {
      const PE_HIER_CATEGORY_ENUM a = pe_get_pe_hier_category_enum_by_string("PE_SWAP_A");
      const std::string user = pe_get_user_string(a);
      // The name keeps its number; its user name is one table's or the other's.
      if (a == PE_HIER_CATEGORY_INVALID || (user != "A one" && user != "A two")) ++faults;
    }
  });
  for (int round = 0; round < 50; ++round) (round % 2 == 0 ? second : first).open();
  done = true;
  reader.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_STREQ(pe_get_user_string(pe_get_pe_hier_category_enum_by_string("PE_SWAP_A")), "A one");
}

}  // namespace
