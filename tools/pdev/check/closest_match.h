// "Did you mean": the closest of some allowed names to a misspelt one.
#pragma once

#include <string>
#include <vector>

namespace pdev_check {

// The candidate closest to `name` by edit distance (an insertion, deletion,
// change or swap of neighbours is one edit; a change of case alone counts
// less), or "" when
// none is close enough to be a likely misspelling: the distance must be at
// most a third of the longer name, and at least one edit is always allowed.
// Ties go to the earlier candidate.
std::string closest_match(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace pdev_check
