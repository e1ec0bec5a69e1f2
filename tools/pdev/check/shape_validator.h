// Checks a loaded file against the shape of its kind (shape.h).
#pragma once

#include <string>

#include "tools/pdev/check/database_files.h"
#include "tools/pdev/check/finding.h"
#include "tools/pdev/check/shape.h"

namespace pdev_check {

// Adds a finding for every way the tree of `file` departs from the shape of
// its kind, and answers whether it has that shape. Requires a loaded file of
// a known kind.
bool validate_shape(const LOADED_FILE& file, FINDINGS& findings);

// How messages describe what a shape expects: "a number greater than 0".
std::string describe_expected(const SHAPE& shape);

}  // namespace pdev_check
