/*
 * Checks the helpers that make errors useful to a caller: the suggestion of a near name and the
 * message texts. A table feeds closest_match a name with its choices and compares the suggestion,
 * if there is one. The error tests then build InputError and DataError directly and compare whole
 * messages, so they need no open database, and any change of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include "pdev/errors.h"

namespace {

struct CLOSEST_CASE {
  const char* label;
  std::string name;
  std::vector<std::string> choices;
  // No value means that no suggestion may be made.
  std::optional<std::string> expected;
};

class ClosestMatch : public testing::TestWithParam<CLOSEST_CASE> {};

TEST_P(ClosestMatch, SuggestsTheCloseChoiceOrNothing) {
  EXPECT_EQ(pdev::closest_match(GetParam().name, GetParam().choices), GetParam().expected);
}

// SG_3 is one edit from both SG_1 and SG_2, and the first listed wins. A short name gets little
// leeway: ON does not suggest OFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosestMatch,
    testing::Values(
        CLOSEST_CASE{"case_differs", "top_fabric", {"TOP_EDGE", "TOP_FABRIC"}, "TOP_FABRIC"},
        CLOSEST_CASE{"one_typo", "TOP_FABRC", {"TOP_EDGE", "TOP_FABRIC"}, "TOP_FABRIC"},
        CLOSEST_CASE{"swapped_neighbours", "hx4150", {"hx2205", "hx3310", "hx4510"}, "hx4510"},
        CLOSEST_CASE{"unique_prefix", "PM_PROD", {"PM_PRELIMINARY", "PM_PRODUCTION"}, "PM_PRODUCTION"},
        CLOSEST_CASE{"choice_is_a_prefix", "TOP_FABRIC_0", {"TOP_EDGE", "TOP_FABRIC"}, "TOP_FABRIC"},
        CLOSEST_CASE{"shared_prefix_goes_by_distance", "SG_3", {"SG_1", "SG_2"}, "SG_1"},
        CLOSEST_CASE{"too_far", "VCCAUX", {"VCCINT_BUMP", "VCC_IO"}, std::nullopt},
        CLOSEST_CASE{"short_name_one_edit", "ON", {"OFF"}, std::nullopt},
        CLOSEST_CASE{"no_choices", "Z1801", {}, std::nullopt},
        CLOSEST_CASE{"empty_name", "", {"Z1801"}, std::nullopt}),
    [](const testing::TestParamInfo<CLOSEST_CASE>& info) { return std::string(info.param.label); });

TEST(InputErrorText, NamesTheScopeTheChoicesAndTheClosest) {
  const pdev::InputError error(pdev::InputKind::die, "Z1803", "the model configuration helix_production",
                               {"Z1801", "Z1802"});
  EXPECT_EQ(error.closest(), "Z1801");
  EXPECT_STREQ(error.what(),
               "the model configuration helix_production has no die 'Z1803'; did you mean Z1801? "
               "(choices: Z1801, Z1802)");
  // An empty name means nothing was given, which changes the sentence and leaves no suggestion.
  const pdev::InputError missing(pdev::InputKind::attribute_value, "",
                                 "attribute RAM_MODE of molecule RAMB36", {"SDP", "TDP"});
  EXPECT_FALSE(missing.closest());
  EXPECT_STREQ(missing.what(),
               "no attribute value given for attribute RAM_MODE of molecule RAMB36; choices: SDP, TDP");
}

// A condition from the library's code means little to a reader, so the message leaves it out, but
// library_text() still returns it.
TEST(DataErrorText, ShowsTheLibrarysSentencesButNotItsConditions) {
  const pdev::DataError sentence(pdev::Location{"/db/f.json", 3, 7, "SOM/Z1801"}, "broken",
                                 "Category not found!");
  EXPECT_TRUE(sentence.library_text_is_sentence());
  EXPECT_STREQ(sentence.what(), "/db/f.json:3:7: SOM/Z1801: broken: Category not found!");
  for (const char* condition : {"som_dag != nullptr", "result.second", "!children.empty()",
                                "vid_utn_data.min_voltage_mv < vid_utn_data.max_voltage_mv"}) {
    // Line and column 0 and an empty key path stand for unknown and are dropped from the message.
    const pdev::DataError error(pdev::Location{"/db/f.json", 0, 0, ""}, "the data set cannot be read",
                                condition);
    EXPECT_FALSE(error.library_text_is_sentence()) << condition;
    EXPECT_STREQ(error.what(), "/db/f.json: the data set cannot be read") << condition;
    EXPECT_EQ(error.library_text(), condition);
  }
}

}  // namespace
