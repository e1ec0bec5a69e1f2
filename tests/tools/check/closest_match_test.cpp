// "Did you mean": the closest allowed name for a misspelt one, and none for
// a name that is no likely misspelling of any.
#include "tools/pdev/check/closest_match.h"

#include <gtest/gtest.h>

namespace {

TEST(ClosestMatch, SuggestsLikelyMisspellingsOnly) {
  const std::vector<std::string> members = {"SOM_SIMULATED_MAX", "SOM_CORRELATED_MAX",
                                            "SOM_CORRELATED_MAX_ES", "SOM_MAX_TO_TYPICAL"};
  const struct {
    const char* name;
    std::vector<std::string> candidates;
    const char* expected;
  } cases[] = {
      {"SOM_CORRELATED_MAX_E", members, "SOM_CORRELATED_MAX_ES"},  // a letter missing
      {"SOM_SIMULATED_MAXX", members, "SOM_SIMULATED_MAX"},        // one too many
      {"som_max_to_typical", members, "SOM_MAX_TO_TYPICAL"},       // case alone
      {"Z1820", {"Z1802", "Z2801"}, "Z1802"},                      // two neighbours swapped
      {"VID_SCALERS", members, ""},                                // nothing close
      {"X", {"Y", "XY"}, "Y"},                                     // short names: one edit, ties to the first
      {"anything", {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pdev_check::closest_match(c.name, c.candidates), c.expected) << c.name;
}

}  // namespace
