// The manager's category questions on hostile shapes of category data: a
// chain of categories each listing the next (the deepest hierarchy a die
// model of n categories can have), a root with very many children, an
// attribute with very many values, and names of 50 KB. Each parses once and
// answers; work that is quadratic in any of them would not end within the
// test's time limit.
#include <string>

#include "tests/power/pdev/categories/category_fixture.h"

namespace {

#if defined(PDEV_SANITIZED_BUILD)
// Sanitizers slow the code down, so these builds use a fifth of each size.
constexpr int k_depth = 20000, k_wide = 20000, k_values = 200000;
#else
constexpr int k_depth = 100000, k_wide = 100000, k_values = 1000000;
#endif

// The path of a molecule whose category depends on no attribute.
const std::vector<PE_HIER_CATEGORY_ENUM>& plain_path(const PDEV_PE_CATEGORY_INFO& info) {
  // The empty attribute map is the key of a path without conditions. If the molecule did depend on
  // an attribute, at() would throw and fail the test.
  return info.category_paths.at(PDEV_ATTRIBUTE_MAP{});
}

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

// The manager is a member of the derived class, so it is destroyed before the database and the
// error handler held by the fixture.
class CategoryHostileTest : public CategoryTest {
 protected:
  // Category names for hier_categories.json: the fixture's and `more`
  // ("\"NAME\": \"user name\", ...").
  static std::string categories_with(const std::string& more) {
    std::string table = k_fixture_categories;
    // Cuts the table at its last closing brace and adds the new entries there. They must not be
    // empty or begin with a comma, since the separator is put in here.
    return table.substr(0, table.rfind('}')) + ", " + more + "}";
  }
  std::unique_ptr<CATEGORY_TEST_MANAGER> manager;
};

// With a depth of 3 the data would read C1: {C2}, C2: {C3}, and C3 would hold the leaf molecule
// LUT. The path has to come back in that order, outermost first.
TEST_F(CategoryHostileTest, ChainOfCategoriesEachListingTheNext) {
  std::string hierarchy = "\"ROOT_CATEGORY\": {\"C1\": \"\"}";
  std::string names;
  for (int level = 1; level <= k_depth; ++level) {
    hierarchy += ", \"" + numbered("C", level) + "\": ";
    // Only the last level holds a LEAF_CATEGORY; each level before it names the next one as its
    // single child.
    hierarchy += level < k_depth ? "{\"" + numbered("C", level + 1) + "\": \"\"}"
                                 : std::string("{\"LEAF_CATEGORY\": {\"TOP\": {\"LUT\": \"\"}}}");
    names += (level > 1 ? ", \"" : "\"") + numbered("C", level) + "\": \"level\"";
  }
  add_die_model("Z1", "m1",
                "{\"CATEGORY_DEFAULTS\": {\"C1\": \"\"}, \"CATEGORY_HIERARCHY\": {" + hierarchy + "}}");
  manager = open(categories_with(names));
  const PDEV_PE_CATEGORY_INFO& info =
      manager->get_full_category_info(key("TOP"), key("LUT"), key("Z1"), "cfg");
  // One element for each category of the chain, plus one for the molecule at its end.
  ASSERT_EQ(plain_path(info).size(), static_cast<std::size_t>(k_depth) + 1);
  EXPECT_EQ(plain_path(info).front(), pe_get_pe_hier_category_enum_by_string("C1"));
  // Index k_depth - 1 is the deepest category, just before the molecule.
  EXPECT_EQ(plain_path(info)[k_depth - 1],
            pe_get_pe_hier_category_enum_by_string(numbered("C", k_depth).c_str()));
  EXPECT_EQ(plain_path(info).back(), category("LUT"));
}

// Each child W<i> of ROOT holds a molecule M<i> of its own, so an answer with the wrong parent
// would show in the path.
TEST_F(CategoryHostileTest, RootWithVeryManyChildren) {
  std::string children, definitions, names;
  for (int i = 0; i < k_wide; ++i) {
    children += (i ? ", \"" : "\"") + numbered("W", i) + "\": \"\"";
    // Each definition starts with a comma because it follows the entry of ROOT, while the children
    // and the names start their own lists.
    definitions += ", \"" + numbered("W", i) + "\": {\"LEAF_CATEGORY\": {\"TOP\": {\"" + numbered("M", i) +
                   "\": \"\"}}}";
    names += (i ? ", \"" : "\"") + numbered("W", i) + "\": \"w\", \"" + numbered("M", i) + "\": \"m\"";
  }
  add_die_model(
      "Z1", "m1",
      "{\"CATEGORY_DEFAULTS\": {\"ROOT\": \"\"}, \"CATEGORY_HIERARCHY\": {\"ROOT_CATEGORY\": {\"ROOT\": "
      "\"\"}, \"ROOT\": {" +
          children + "}" + definitions + "}}");
  manager = open(categories_with(names));
  // The first, middle and last child stand for the rest: 0, 50000 and 99999 in a plain build.
  for (int i : {0, k_wide / 2, k_wide - 1}) {
    SCOPED_TRACE(i);
    const PDEV_PE_CATEGORY_INFO& info =
        manager->get_full_category_info(key("TOP"), key(numbered("M", i)), key("Z1"), "cfg");
    const std::string molecule = numbered("M", i);
    const std::string parent = numbered("W", i);
    EXPECT_EQ(plain_path(info), path({"ROOT", parent.c_str(), molecule.c_str()}));
  }
}

TEST_F(CategoryHostileTest, AttributeWithVeryManyValues) {
  std::string values;
  values.reserve(static_cast<std::size_t>(k_values) * 14);
  // Builds one object whose keys are V0, V1 and so on, all distinct, so that no value replaces
  // another.
  for (int v = 0; v < k_values; ++v) values += (v ? ", \"" : "\"") + numbered("V", v) + "\": \"\"";
  add_die_model(
      "Z1", "m1",
      "{\"CATEGORY_DEFAULTS\": {\"ROOT\": \"\"}, \"CATEGORY_HIERARCHY\": {\"ROOT_CATEGORY\": {\"ROOT\": "
      "\"\"}, \"ROOT\": {\"LEAF_CATEGORY\": {\"TOP\": {\"RAM\": {\"MODE\": {" +
          values + "}}}}}}}");
  // The fixture's own table is enough, as ROOT and RAM are in it. The attribute values are
  // interned keys, not categories, and need no entry.
  manager = open();
  const PDEV_PE_CATEGORY_INFO& info =
      manager->get_full_category_info(key("TOP"), key("RAM"), key("Z1"), "cfg");
  // The paths are keyed by attribute map, so each value of MODE gives an entry of its own.
  EXPECT_EQ(info.category_paths.size(), static_cast<std::size_t>(k_values));
  for (int v : {0, k_values / 2, k_values - 1}) {
    SCOPED_TRACE(v);
    const PE2 pe(key("TOP"), key("RAM"), {{key("MODE"), key(numbered("V", v))}});
    // The value selects the entry but adds nothing to the path, so the three values asked for give
    // the same two elements.
    EXPECT_EQ(manager->get_molecule_category(pe, key("Z1"), "cfg").category_path, path({"ROOT", "RAM"}));
  }
}

// The category, the molecule and the attribute value are each one letter repeated 50,000 times, so
// the three differ from the first character on.
TEST_F(CategoryHostileTest, NamesOfFiftyKilobytes) {
  const std::string category_name(50000, 'C');
  const std::string molecule(50000, 'M');
  const std::string value(50000, 'V');
  add_die_model("Z1", "m1",
                "{\"CATEGORY_DEFAULTS\": {\"" + category_name +
                    "\": \"\"}, \"CATEGORY_HIERARCHY\": {\"ROOT_CATEGORY\": "
                    "{\"" +
                    category_name + "\": \"\"}, \"" + category_name +
                    "\": {\"LEAF_CATEGORY\": {\"TOP\": {\"" + molecule + "\": {\"MODE\": {\"" + value +
                    "\": \"\"}}}}}}}");
  // Category and molecule both appear in category paths, so both need an entry in the table; the
  // attribute value does not.
  manager = open(categories_with("\"" + category_name + "\": \"long\", \"" + molecule + "\": \"long\""));
  const PE2 pe(key("TOP"), key(molecule), {{key("MODE"), key(value)}});
  const PDEV_PE_CATEGORY found = manager->get_molecule_category(pe, key("Z1"), "cfg");
  // The category is the one that encloses the molecule, while the path also holds the molecule,
  // hence two elements.
  EXPECT_EQ(found.category, pe_get_pe_hier_category_enum_by_string(category_name.c_str()));
  EXPECT_EQ(found.category_path.size(), 2u);
}

}  // namespace
