// Operations that run under the library mutex, with their internal errors
// reported once the mutex is released.
//
// An internal error raised while the calling thread holds the library mutex
// is not reported where it is raised: it unwinds the operation as a
// PDEV_DEFERRED_REPORT (every scoped lock and rollback on the way does its
// work) and is reported by the outermost locked operation once the mutex is
// free, with the text, file and line of the site. So an internal-error
// handler never runs with the mutex held: it may ask the library again, or
// hand the report to another thread that does and wait for it. (Debug lines
// are still written under the mutex: a debug sink must not wait for a
// thread that asks the library.)
#pragma once

#include <string>

#include "power/interfaces/thr.h"
#include "power/pdev/diagnostics/pdev_statics.h"

// An internal error on its way out of a locked operation.
struct PDEV_DEFERRED_REPORT {
  std::string text;
  const char* file;
  int line;
};

// Reports `report` when the calling thread no longer holds the library mutex;
// otherwise passes it on to the locked operation around this one. Does not return.
[[noreturn]] void pdev_deliver_deferred_report(const PDEV_DEFERRED_REPORT& report);

// Runs `body` with the library mutex held (taken through
// pdev_library_mutex_to_lock) and answers what it answers.
template <class BODY>
decltype(auto) pdev_run_locked(BODY&& body) {
  try {
    THR_SCOPED_MUTEX lock(pdev_library_mutex_to_lock());
    return body();
  } catch (const PDEV_DEFERRED_REPORT& report) {
    pdev_deliver_deferred_report(report);
  }
}
