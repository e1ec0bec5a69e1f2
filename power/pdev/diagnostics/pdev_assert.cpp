/*
 * Passes internal errors to the message library, which pdev_assert.h needn't include.
 */
#include "power/pdev/diagnostics/pdev_assert.h"

#include "power/interfaces/msg.h"

void pdev_report_internal_error(const std::string& text, const char* file, int line) {
  MSG_INTERNAL_ERROR::report(text, "PDEV", file, line);
}
