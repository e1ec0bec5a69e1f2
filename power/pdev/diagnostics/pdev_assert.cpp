#include "power/pdev/diagnostics/pdev_assert.h"

#include "power/interfaces/msg.h"
#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_locked_operation.h"
#include "power/pdev/diagnostics/pdev_statics.h"

void pdev_report_internal_error(const std::string& text, const char* file, int line) {
  // Under the library mutex the report waits until the locked operation has
  // let it go (pdev_locked_operation.h).
  if (thr_mutex_is_held_by_this_thread(pdev_get_library_mutex()))
    throw PDEV_DEFERRED_REPORT{text, file, line};
  MSG_INTERNAL_ERROR::report(text, "PDEV", file, line);
}

void pdev_deliver_deferred_report(const PDEV_DEFERRED_REPORT& report) {
  if (thr_mutex_is_held_by_this_thread(pdev_get_library_mutex())) throw report;
  MSG_INTERNAL_ERROR::report(report.text, "PDEV", report.file, report.line);
}
