// The page of pdev diff --html: one self-contained HTML page of what changed
// between two versions of a family, every changed answer with its before and
// after, added, removed and changed rows marked apart.
#pragma once

#include <string>

#include "pdev/diff.h"

namespace pdev_report {

// The page of `diff`. Its changes, by subject as the diff orders them, are
// rows of class change-added, change-removed or change-changed in one table
// per subject (a <section> with data-subject); #diff-summary carries
// data-changes and data-questions.
std::string diff_page(const pdev::FamilyDiff& diff);

// A relative change in percent, three significant digits: "+9.09%".
std::string percent_change(double change);

}  // namespace pdev_report
