// The library's internal-error check and composed internal errors.
//
// Both report through MSG_INTERNAL_ERROR::report with the module "PDEV" and
// the file and line of the site, and never return: the report ends the run,
// or unwinds when an installed handler throws. Raised under the library
// mutex, the report is made once the locked operation has released it
// (pdev_locked_operation.h).
#pragma once

#include <string>

// Reports `text` as an internal error of the site `file`:`line`.
[[noreturn]] void pdev_report_internal_error(const std::string& text, const char* file, int line);

// Stops the run with the condition's text, exactly as written, when it is false.
#define PDEV_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : pdev_report_internal_error(#condition, __FILE__, __LINE__))

// Stops the run with the text of `condition`, which is not evaluated: for a
// site that knows the check it reports has failed although the expression
// it names cannot be tested there (the map it speaks of is not built yet, or
// the state it speaks of is held elsewhere until the operation succeeds).
#define PDEV_REPORT_CONDITION(condition) pdev_report_internal_error(#condition, __FILE__, __LINE__)

// Stops the run with a composed message.
#define PDEV_INTERNAL_ERROR(message) pdev_report_internal_error((message), __FILE__, __LINE__)
