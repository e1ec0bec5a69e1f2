// The finding of `pdev check` behind a question's data error: a question
// that stops on broken data reports the fault as the check places it (file,
// line and column, key path, expected and found), which is often more exact
// than where the question stopped (a VID table whose ITD slope is a text
// stops at the table; the check points at the slope).
#pragma once

#include <optional>
#include <string>

#include "pdev/errors.h"
#include "tools/pdev/check/finding.h"

struct DataFaultFinding {
  std::string database;  // the root as the check shows it (findings' files are below it)
  std::string family;
  pdev_check::FINDING finding;
};

// Checks the family of the file at `where` (the first folder below
// `database`; `family` when the file is one of the root's, or none is known)
// and answers the error finding that best matches: one at the same key path
// or above or below it, else the first of the same file, else the family's
// first error.
// Nothing when the check finds no error (or cannot run: it never throws,
// bad_alloc aside, so that the question's own error is still reported).
std::optional<DataFaultFinding> data_fault_finding(const std::string& database, const std::string& family,
                                                   const pdev::Location& where);
