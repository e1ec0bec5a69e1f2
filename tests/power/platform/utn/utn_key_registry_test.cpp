// Key names: fixed keys, interning, and pins from a database's keys.json.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "power/interfaces/utn_dag.h"
#include "tests/support/test_database.h"

namespace {

// Checks the two-way mapping between key names and numbers from its three sources: fixed keys,
// names interned on demand at UTN_FIRST_INTERNED_KEY or above, and pins that a database's
// keys.json sets in [0, 1000000). The tests go through lookup, interning, loading JSON text and
// opening temporary databases, then read the mapping back in both directions. The registry and the
// open database root are state that outlives a single call, so a name that must start out unknown,
// such as REG_FRESH_A, may not be used by another test. A refused open must leave both the mapping
// and the root as they were.
TEST(UtnKeyRegistryTest, FixedKeysHaveTheirNamesAndNumbers) {
  const struct {
    const char* name;
    int32_t number;
  } fixed[] = {
      {"INVALID", -1},
      {"DEFAULT", 517},
      {"STATIC_MODEL", 562},
      {"DYNAMIC_MODEL", 563},
      {"TYPICAL", 3049},
      {"MAXIMUM", 3050},
      {"MOS_CORRELATION_FACTOR", 5210},
      {"MOS_SIGMA_FACTOR", 5211},
      {"VID_SCALERS", 5755},
      {"ITD_SLOPE", 5846},
      {"MOS_DEVICES", 8503},
      {"SUPPLY_MAP", 8870},
      {"RAIL_MICRO_TREE", 8871},
      {"INSTANCE_MICRO_TREES", 8872},
      {"DIE_RAIL", 8873},
      {"REGULATOR", 8874},
      {"CATEGORY_MODEL_TYPE", 10791},
      {"CATEGORY_HIERARCHY", 23645},
      {"CATEGORY_DEFAULTS", 23646},
      {"ROOT_CATEGORY", 23647},
      {"LEAF_CATEGORY", 23648},
      {"ITD", 24117},
      {"ITD_TEMP_CUTOFF", 24118},
      {"ITD_VOLTAGE_CUTOFF", 24119},
      {"LIFESPAN_11_4_YEARS", 24185},
      {"NO_SIGMA_RAIL", 24197},
      {"MOS", 24436},
      {"MOS_SUPPORTED", 24437},
      {"SOM", 24489},
      {"SOM_SIMULATED_MAX", 24491},
      {"SOM_CORRELATED_MAX", 24492},
      {"SOM_CORRELATED_MAX_ES", 24493},
      {"SOM_MAX_TO_TYPICAL", 24494},
  };
  // Guards the table itself: a row added or dropped without adjusting 33 is reported, so a fixed
  // key can't quietly fall out of the check.
  EXPECT_EQ(sizeof fixed / sizeof fixed[0], 33u);
  for (const auto& key : fixed) {
    SCOPED_TRACE(key.name);
    EXPECT_STREQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(key.number)), key.name);
    EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string(key.name), key.number);
    // The INVALID row is the exception. Its lookup returns -1, which is also the answer for an
    // unknown name, so only the existence call can tell that no such key is present.
    EXPECT_EQ(utn_exists_utn_micro_tnodes_enum_by_string(key.name), key.number != UTN_MICRO_TNODES_INVALID);
  }
  EXPECT_EQ(UTN_MICRO_TNODES_SUPPLY_MAP, 8870);
  EXPECT_EQ(UTN_MICRO_TNODES_SOM_MAX_TO_TYPICAL, 24494);
}

TEST(UtnKeyRegistryTest, LookupNeverCreatesAndInterningGivesFreshNumbers) {
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("REG_FRESH_A"), UTN_MICRO_TNODES_INVALID);
  EXPECT_FALSE(utn_exists_utn_micro_tnodes_enum_by_string("REG_FRESH_A"));
  // Repeats the first lookup on purpose: had either call above created the key, this one would
  // return a real number.
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("REG_FRESH_A"), UTN_MICRO_TNODES_INVALID);

  const UTN_MICRO_TNODES_ENUM a = utn_intern_utn_micro_tnodes_enum("REG_FRESH_A");
  const UTN_MICRO_TNODES_ENUM b = utn_intern_utn_micro_tnodes_enum("REG_FRESH_B");
  EXPECT_GE(a, UTN_FIRST_INTERNED_KEY);
  EXPECT_GE(b, UTN_FIRST_INTERNED_KEY);
  EXPECT_NE(a, b);
  // Interning is idempotent: a known name gets its earlier number back. For a fixed name that is
  // the fixed number, 8870 for SUPPLY_MAP, and not one from the interned range.
  EXPECT_EQ(utn_intern_utn_micro_tnodes_enum("REG_FRESH_A"), a);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("REG_FRESH_A"), a);
  EXPECT_STREQ(utn_get_debug_string(a), "REG_FRESH_A");
  EXPECT_EQ(utn_intern_utn_micro_tnodes_enum(""), UTN_MICRO_TNODES_INVALID);
  EXPECT_EQ(utn_intern_utn_micro_tnodes_enum("SUPPLY_MAP"), UTN_MICRO_TNODES_SUPPLY_MAP);
  // Names are compared whole: a prefix or a longer name is another key.
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("REG_FRESH_"), UTN_MICRO_TNODES_INVALID);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("REG_FRESH_AA"), UTN_MICRO_TNODES_INVALID);
  // "INVALID" names no key, so a data set may use it as an ordinary name.
  const UTN_MICRO_TNODES_ENUM invalid_name = utn_intern_utn_micro_tnodes_enum("INVALID");
  EXPECT_GE(invalid_name, UTN_FIRST_INTERNED_KEY);

  // A loaded data set interns its member names.
  const auto tree = utn_dag_from_json(R"({"REG_LOADED_OUTER": {"REG_LOADED_INNER": 1}})");
  const UTN_MICRO_TNODES_ENUM outer = utn_get_utn_micro_tnodes_enum_by_string("REG_LOADED_OUTER");
  EXPECT_GE(outer, UTN_FIRST_INTERNED_KEY);
  // Children keep the order of the text, so index 0 is REG_LOADED_OUTER, and the node must carry
  // the same number that the lookup by name gives.
  EXPECT_EQ(tree->get_root().get_children()[0].key(), outer);
  EXPECT_TRUE(utn_exists_utn_micro_tnodes_enum_by_string("REG_LOADED_INNER"));
}

// A member named "INVALID" is an ordinary name wherever it stands, the
// first member of a load included.
TEST(UtnKeyRegistryTest, AMemberNamedInvalidGetsAnOrdinaryKey) {
  const auto tree = utn_dag_from_json(R"({"INVALID": 1, "REG_AFTER_INVALID": {"INVALID": 2}})");
  const UTN_MICRO_TNODES_ENUM key = utn_get_utn_micro_tnodes_enum_by_string("INVALID");
  EXPECT_GE(key, UTN_FIRST_INTERNED_KEY);
  const UTN_DAG_NODE first = tree->get_root().get_children()[0];
  EXPECT_EQ(first.key(), key);
  // The nested member must share the key of the top-level one, since a key depends on the name
  // alone and not on where the member stands.
  EXPECT_EQ(tree->get_root().get_children()[1].get_children()[0].key(), key);
}

TEST(UtnKeyRegistryTest, ManyInternedNamesStayDistinctAndFindable) {
  // Enough names to grow the table several times.
  std::vector<UTN_MICRO_TNODES_ENUM> keys;
  for (int i = 0; i < 20000; ++i)
    keys.push_back(utn_intern_utn_micro_tnodes_enum("REG_MANY_" + std::to_string(i)));
  // Runs only after all names are in, so numbers handed out before the table grew are checked
  // against its final state. Entry i of keys belongs to REG_MANY_i. ASSERT stops at the first
  // mismatch instead of reporting thousands.
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "REG_MANY_" + std::to_string(i);
    ASSERT_EQ(utn_get_utn_micro_tnodes_enum_by_string(name), keys[static_cast<size_t>(i)]) << name;
    ASSERT_EQ(utn_get_debug_string(keys[static_cast<size_t>(i)]), name);
  }
}

TEST(UtnKeyRegistryTest, NumbersWithoutANameReadAsHashNumber) {
  const char* first = utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(424242));
  EXPECT_STREQ(first, "#424242");
  // Compares pointers, not text: asking again for the same unnamed number must return the very
  // same string, so a caller may hold on to the first result across the second call.
  EXPECT_EQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(424242)), first);
  EXPECT_STREQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(-7)), "#-7");
  EXPECT_STREQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(2000000000)), "#2000000000");
}

class UtnPinTest : public testing::Test {
 protected:
  // Opens a database whose keys.json is `keys`.
  static void open_with_keys(const std::string& keys) {
    // The helper object ends with this function, but the pins it brought in stay: the clash test
    // below still meets PIN_BASE = 7001 after this call and after another database has been
    // opened.
    TEST_DATABASE database;
    database.write("keys.json", keys).open();
  }
};

TEST_F(UtnPinTest, PinsFromKeysJsonNameTheirNumbers) {
  TEST_DATABASE database;
  // Zero and 999999 are the two ends of the accepted range [0, 1000000). Zero is an ordinary key
  // number, because "no key" is -1.
  database.write("keys.json", R"({"PIN_DIE_X": 8809, "PIN_ZERO": 0, "PIN_TOP": 999999})").open();
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_DIE_X"), 8809);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_ZERO"), 0);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_TOP"), 999999);
  EXPECT_STREQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(8809)), "PIN_DIE_X");
  // Data sets read later use the pinned number.
  const auto tree = utn_dag_from_json(R"({"PIN_DIE_X": {"STATIC_MODEL": "m"}})");
  EXPECT_TRUE(tree->get_root().get_child(static_cast<UTN_MICRO_TNODES_ENUM>(8809)));

  // Another database may pin the same name to the same number again, or
  // restate a fixed key exactly; a database without keys.json pins nothing.
  EXPECT_NO_THROW(open_with_keys(R"({"PIN_DIE_X": 8809, "SUPPLY_MAP": 8870})"));
  TEST_DATABASE plain;
  EXPECT_NO_THROW(plain.open());
  // The store reports its root in canonical form, so the path from the helper has to be made
  // canonical before the two can be compared.
  EXPECT_EQ(utn_get_device_database_root(), std::filesystem::canonical(plain.root()).string());
}

TEST_F(UtnPinTest, ClashesAndInvalidPinsAreRejectedAndAddNothing) {
  open_with_keys(R"({"PIN_BASE": 7001})");
  // Must come before the loop: the interned_name case needs this name to hold an interned number
  // already, so that pinning it to 7003 is refused.
  utn_intern_utn_micro_tnodes_enum("PIN_ALREADY_INTERNED");
  TEST_DATABASE kept;
  kept.open();
  // Taken after the opens above, so that it names the database which each refused open in the loop
  // has to leave in place.
  const std::string kept_root = utn_get_device_database_root();

  const struct {
    const char* name;
    const char* members;  // follow a valid pin, which must not be added either
    const char* fault;
  } cases[] = {
      {"fixed_name_other_number", R"("SUPPLY_MAP": 1)",
       "\"SUPPLY_MAP\": 1 clashes with the fixed key SUPPLY_MAP = 8870"},
      {"fixed_number_other_name", R"("PIN_C2": 8870)",
       "\"PIN_C2\": 8870 clashes with the fixed key SUPPLY_MAP = 8870"},
      {"invalid_name", R"("INVALID": 5)", "\"INVALID\": 5 clashes with the fixed key INVALID = -1"},
      {"pin_name_other_number", R"("PIN_BASE": 7002)",
       "\"PIN_BASE\": 7002 clashes with the pin PIN_BASE = 7001"},
      {"pin_number_other_name", R"("PIN_C5": 7001)", "\"PIN_C5\": 7001 clashes with the pin PIN_BASE = 7001"},
      {"interned_name", R"("PIN_ALREADY_INTERNED": 7003)",
       "\"PIN_ALREADY_INTERNED\": 7003 the name is already in use"},
      {"same_name_twice_in_one_file", R"("PIN_C7": 7004, "PIN_C7": 7004)",
       "1:34: duplicate member \"PIN_C7\""},
      {"one_number_two_names_in_one_file", R"("PIN_C8A": 7005, "PIN_C8B": 7005)",
       "\"PIN_C8B\": 7005 clashes with the pin PIN_C8A = 7005"},
      {"number_too_large", R"("PIN_C9": 1000000)", "1:28: pin \"PIN_C9\": 1000000 is outside [0, 1000000)"},
      {"negative_number", R"("PIN_C10": -1)", "1:29: pin \"PIN_C10\": -1 is outside [0, 1000000)"},
      {"fraction", R"("PIN_C11": 1.5)", "1:29: pin \"PIN_C11\": the number must be an integer"},
      {"text", R"("PIN_C12": "7")", "1:29: pin \"PIN_C12\": the number must be an integer"},
      {"object", R"("PIN_C13": {})", "1:29: pin \"PIN_C13\": the number must be an integer"},
      {"not_json", R"("PIN_C14": 1,)", "1:31: not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEST_DATABASE database;
    // The opening part is 17 bytes long, so the members start at column 18. For "PIN_C9": 1000000
    // the name fills columns 18 to 25, the colon and blank follow, and the number stands at column
    // 28, which gives the expected 1:28. Changing the PIN_OK part shifts every expected column.
    database.write("keys.json", std::string(R"({"PIN_OK": 7777, )") + c.members + "}");
    try {
      database.open();
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("keys.json:"), std::string::npos) << what;
      // Searches for a part of the message because the full text also holds the path of the
      // temporary directory, which differs from case to case.
      EXPECT_NE(what.find(c.fault), std::string::npos) << what;
    }
    // PIN_OK is valid and stands before the faulty member, so its absence shows that the pins of a
    // file are taken all together or not at all.
    EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_OK"), UTN_MICRO_TNODES_INVALID);
    EXPECT_EQ(utn_get_device_database_root(), kept_root);
  }
}

TEST_F(UtnPinTest, PinsOfAFailedOpenAreWithdrawn) {
  const std::string root_before = utn_get_device_database_root();
  TEST_DATABASE broken;
  // This keys.json is valid by itself; the open fails on the array in the category table. The pin
  // therefore has to be undone because of a fault in another file.
  broken.write("keys.json", R"({"PIN_WITHDRAWN": 7400})").write("hier_categories.json", R"({"CAT": [1]})");
  EXPECT_THROW(broken.open(), std::runtime_error);
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_WITHDRAWN"), UTN_MICRO_TNODES_INVALID);
  // Looks from the number's side: withdrawal must clear both directions, or 7400 would still read
  // as PIN_WITHDRAWN and could not be pinned to another name below.
  EXPECT_STREQ(utn_get_debug_string(static_cast<UTN_MICRO_TNODES_ENUM>(7400)), "#7400");
  EXPECT_EQ(utn_get_device_database_root(), root_before);
  // The number is free again.
  EXPECT_NO_THROW(open_with_keys(R"({"PIN_TAKES_7400": 7400})"));
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_TAKES_7400"), 7400);
}

TEST_F(UtnPinTest, NamesOfTheCategoryTableGetTheirPins) {
  TEST_DATABASE database;
  // Depends on the pins being in place before the category names are interned. In the other order
  // PIN_CATEGORY would already hold an interned number, and its pin would be refused as a name in
  // use.
  database.write("keys.json", R"({"PIN_CATEGORY": 7500})")
      .write("hier_categories.json", R"({"PIN_CATEGORY": "Pinned category"})")
      .open();
  EXPECT_EQ(utn_get_utn_micro_tnodes_enum_by_string("PIN_CATEGORY"), 7500);
}

TEST(UtnOpenDatabaseTest, RootMustBeADirectory) {
  const std::string root_before = utn_get_device_database_root();
  TEST_DATABASE database;
  database.write("plain_file", "x");
  for (const std::string& root :
       {database.root() + "/no_such_dir", database.root() + "/plain_file", std::string()}) {
    SCOPED_TRACE(root);
    try {
      // Calls the store directly, since the helper's open() offers no way here to pass a root
      // other than its own.
      utn_open_device_database(root);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("is not a directory"), std::string::npos) << error.what();
    }
    EXPECT_EQ(utn_get_device_database_root(), root_before);
  }
  // The root is kept absolute and canonical.
  utn_open_device_database(database.root() + "/./");
  EXPECT_EQ(utn_get_device_database_root(), std::filesystem::canonical(database.root()).string());
}

}  // namespace
