// Rail questions on the sample's supply trees and on trees handed in, and
// the Tj max choice.
#include <gtest/gtest.h>

#include "tests/api/api_fixture.h"

namespace {

// Asks which die rail lies behind a supply rail, first in the supply trees of the sample database,
// then in trees built from JSON in the test, and looks up Tj max children with their DEFAULT
// fallback. A rail either has one micro tree of its own or one per instance, and in the second
// case the caller must give a route: a path of instance names or the first-branch flag. A fault in
// a handed-in tree is an InputError, while the same sort of fault in a database file is a
// DataError.
pdev::Family sample_family() { return pdev::Database(k_sample_db).family("helix"); }

// A question and its full answer. The route holds the instance path and the flag that takes the
// first branch. The last field is true only when the given path was really used to reach the
// answer.
struct RAIL_CASE {
  const char* label;
  std::string device;
  std::string rail;
  pdev::InstanceRoute route;
  std::string die_rail;
  bool regulator;
  bool instance_based;
  bool followed;
};

class RailAnswer : public testing::TestWithParam<RAIL_CASE> {};

TEST_P(RailAnswer, IsTheDieRailBehindTheRail) {
  const RAIL_CASE& c = GetParam();
  const pdev::RailAnswer answer = sample_family().rail(c.device, c.rail, c.route);
  EXPECT_EQ(answer.die_rail, c.die_rail);
  EXPECT_EQ(answer.regulator, c.regulator);
  EXPECT_EQ(answer.instance_based, c.instance_based);
  EXPECT_EQ(answer.instance_path_followed, c.followed);
}

// A rail with its own micro tree ignores the path, so direct_ignores_a_path still expects followed
// to be false. VCCAUX_PM of hx4510 is split by instance: the path BANK_1, AUX_LDO_1 ends at an
// entry with a regulator, while the first branch ends at one without. Both give the same die rail,
// so the regulator flag is what tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Sample, RailAnswer,
    testing::Values(
        RAIL_CASE{"direct", "hx4510", "VCCINT_PM", {}, "VCCINT_BUMP", true, false, false},
        RAIL_CASE{"direct_ignores_a_path",
                  "hx2205",
                  "VCCAUX_PM",
                  {{"BANK_0"}, false},
                  "VCCAUX_BUMP",
                  false,
                  false,
                  false},
        RAIL_CASE{"instance_path",
                  "hx4510",
                  "VCCAUX_PM",
                  {{"BANK_1", "AUX_LDO_1"}, false},
                  "VCCAUX_BUMP",
                  true,
                  true,
                  true},
        RAIL_CASE{"first_branch", "hx4510", "VCCAUX_PM", {{}, true}, "VCCAUX_BUMP", false, true, false}),
    [](const testing::TestParamInfo<RAIL_CASE>& info) { return std::string(info.param.label); });

TEST(RailInputError, TheInstancesWhereTheRouteGoesWrong) {
  const pdev::Family helix = sample_family();
  struct CASE {
    const char* label;
    pdev::InstanceRoute route;
    std::string name;
    std::vector<std::string> choices;
  };
  // The choices are the instance names at the level where the route breaks off: both banks at the
  // top, and AUX_LDO_1 once BANK_1 has been taken. A path together with the first-branch flag is
  // contradictory and refused outright, so that case has no choices.
  for (const CASE& c : {CASE{"no_route", {}, "", {"BANK_0", "BANK_1"}},
                        CASE{"wrong_step", {{"BANK_2"}, false}, "BANK_2", {"BANK_0", "BANK_1"}},
                        CASE{"stops_above_the_micro_trees", {{"BANK_1"}, false}, "", {"AUX_LDO_1"}},
                        CASE{"path_and_first_branch", {{"BANK_1"}, true}, "", {}}}) {
    try {
      helix.rail("hx4510", "VCCAUX_PM", c.route);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.label << ": answered";
    } catch (const pdev::InputError& error) {
      EXPECT_EQ(error.kind(), pdev::InputKind::instance) << c.label;
      EXPECT_EQ(error.name(), c.name) << c.label;
      EXPECT_EQ(error.choices(), c.choices) << c.label;
    }
  }
  try {
    // VCCAUX is the package rail's name; the tree lists the supply rail as VCCAUX_PM.
    helix.rail("hx4510", "VCCAUX");
    ADD_FAILURE() << "answered for a rail the tree lacks";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::rail);
    EXPECT_EQ(error.closest(), "VCCAUX_PM");
  }
}

TEST(RailTrees, TwoTreesWithTheSameRailGetTheirOwnAnswers) {
  const pdev::Family helix = sample_family();
  // The second argument is the name that errors report as the file; nothing is read from disk.
  const pdev::Tree direct = pdev::Tree::from_json(
      R"({"SUPPLY_MAP": {"R_PM": {"RAIL_MICRO_TREE": {"DIE_RAIL": "VCCINT_BUMP", "REGULATOR": 0}}}})",
      "direct");
  const pdev::Tree by_instance = pdev::Tree::from_json(
      R"({"SUPPLY_MAP": {"R_PM": {"INSTANCE_MICRO_TREES": {"TOP": {"I": {"DIE_RAIL": "VCCAUX_BUMP", "REGULATOR": 1}}}}}})",
      "by_instance");
  EXPECT_FALSE(helix.rail(direct, "R_PM").instance_based);
  // Asked after the other tree on the same family: an answer remembered by the rail name R_PM
  // alone would come back here with instance_based false.
  const pdev::RailAnswer second = helix.rail(by_instance, "R_PM", {{"I"}, false});
  EXPECT_TRUE(second.instance_based);
  EXPECT_EQ(second.die_rail, "VCCAUX_BUMP");
  EXPECT_EQ(direct.supply_rails(), std::vector<std::string>{"R_PM"});
}

TEST(RailTrees, FaultsOfAHandedInTreeAreInputErrors) {
  const pdev::Family helix = sample_family();
  const pdev::Tree unknown_die_rail = pdev::Tree::from_json(
      R"({"SUPPLY_MAP": {"R_PM": {"RAIL_MICRO_TREE": {"DIE_RAIL": "NO_SUCH_BUMP_ANYWHERE", "REGULATOR": 0}}}})",
      "tree.json");
  try {
    // The tree itself is read without complaint. The unknown die rail comes to light only when the
    // rail is asked for.
    helix.rail(unknown_die_rail, "R_PM");
    FAIL() << "answered";
  } catch (const pdev::InputError& error) {
    // The kind is file and not rail, because R_PM was a valid question and the tree's content is
    // at fault.
    EXPECT_EQ(error.kind(), pdev::InputKind::file);
    EXPECT_EQ(error.location().file, "tree.json");
    EXPECT_EQ(error.location().key_path, "SUPPLY_MAP/R_PM");
  }
  try {
    pdev::Tree::from_json("{\"SUPPLY_MAP\":\n [1]}", "x.json");
    FAIL() << "read an array";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.location().file, "x.json");
    EXPECT_EQ(error.location().line, 2);
    EXPECT_EQ(error.location().column, 2);
  }
  // A folder is no supply tree.
  try {
    pdev::Tree::from_file(k_sample_db);
    FAIL() << "read a folder";
  } catch (const pdev::InputError& error) {
    EXPECT_EQ(error.kind(), pdev::InputKind::file);
    EXPECT_EQ(error.location().file, k_sample_db);
    EXPECT_NE(std::string(error.what()).find("cannot be read"), std::string::npos) << error.what();
  }
}

TEST(RailTrees, ABrokenSupplyTreeOfTheDatabaseIsADataError) {
  SAMPLE_COPY copy;
  // The micro tree has a REGULATOR but no DIE_RAIL, so the rail is found and its answer is
  // incomplete.
  copy.write("helix/supply/hx2205_supply.json",
             R"({"SUPPLY_MAP": {"VCCINT_PM": {"RAIL_MICRO_TREE": {"REGULATOR": 1}}}})");
  const pdev::Family helix = pdev::Database(copy.root()).family("helix");
  try {
    helix.rail("hx2205", "VCCINT_PM");
    FAIL() << "answered";
  } catch (const pdev::DataError& error) {
    // The location is the file in the copy, since the tree came from the database and not from the
    // caller.
    EXPECT_EQ(error.location().file, copy.file("helix/supply/hx2205_supply.json"));
    EXPECT_EQ(error.location().key_path, "SUPPLY_MAP/VCCINT_PM");
    EXPECT_FALSE(error.library_text().empty());
  }
}

TEST(TjmaxChoice, TheTjmaxChildOrTheDefault) {
  const pdev::Tree tree = pdev::Tree::from_json(
      R"({"MOLECULES": {"LUT6": {"TJ_100": 1.5, "DEFAULT": 1.0}, "FDRE": {"TJ_85": 2.0}}})", "tjmax.json");
  const pdev::TjmaxChoice found = tree.tjmax_child({"MOLECULES", "LUT6"}, "TJ_100");
  EXPECT_EQ(found.child, "TJ_100");
  EXPECT_FALSE(found.fallback);
  EXPECT_EQ(found.value, 1.5f);
  // LUT6 has no TJ_85, so DEFAULT is taken and flagged as a fallback.
  const pdev::TjmaxChoice fallback = tree.tjmax_child({"MOLECULES", "LUT6"}, "TJ_85");
  EXPECT_EQ(fallback.child, "DEFAULT");
  EXPECT_TRUE(fallback.fallback);
  // FDRE holds only TJ_85. With neither TJ_100 nor DEFAULT there is nothing to return, and no
  // nearby temperature is used in its place.
  EXPECT_THROW(tree.tjmax_child({"MOLECULES", "FDRE"}, "TJ_100"), pdev::InputError);
  EXPECT_THROW(tree.tjmax_child({"MOLECULES", "LUT5"}, "TJ_100"), pdev::InputError);
}

}  // namespace
