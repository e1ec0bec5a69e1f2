// "Did you mean": the closest allowed name for a misspelt one, by the
// question-level library's rule (pdev::closest_match), so that the check and
// every question suggest alike.
#pragma once

#include <string>
#include <vector>

#include "pdev/errors.h"

namespace pdev_check {

// The candidate to suggest for `name`, or "" when none is close enough.
inline std::string did_you_mean(const std::string& name, const std::vector<std::string>& candidates) {
  return pdev::closest_match(name, candidates).value_or("");
}

}  // namespace pdev_check
