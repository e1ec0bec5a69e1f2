// Debug lines of the library, tagged "PDEV", through the message library.
#pragma once

#include "power/interfaces/msg.h"
#include "power/pdev/diagnostics/pdev_assert.h"

// Formats one debug line by printf rules and hands it to msg_local_vdebug.
void pdev_debug(MSG_D_LEVEL level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stops the run with the text of `condition` when it is false, after a debug
// line at level 2 (printf-style `format` and arguments, evaluated only then)
// that names what is missing.
#define PDEV_ASSERT_WITH_DEBUG(condition, ...)            \
  ((condition) ? static_cast<void>(0)                     \
               : (pdev_debug(MSG_D_LEVEL_2, __VA_ARGS__), \
                  pdev_report_internal_error(#condition, __FILE__, __LINE__)))
