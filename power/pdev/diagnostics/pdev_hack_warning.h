// Once-per-process notices at sites that carry a known workaround.
#pragma once

#include <atomic>

// The state of one hack-warning site.
enum PDEV_HACK_WARNING_STATE : int {
  PDEV_HACK_WARNING_NOT_PRINTED = 0,
  PDEV_HACK_WARNING_PRINTING = 1,  // a thread is printing the notice right now
  PDEV_HACK_WARNING_PRINTED = 2,
};

// Prints the four-line hack notice for the site `file`:`line` as debug lines
// at level 2 unless it was printed already, and marks it printed once the
// fourth line is out. One thread prints; others that reach the site
// meanwhile skip it. When delivering a line throws (a sink that throws), the
// site counts as not printed, so the whole notice comes at the next visit.
void pdev_hack_warning(std::atomic<int>& state, const char* file, int line, const char* description);

// Marks the enclosing site; each use has its own state.
#define PDEV_HACK_WARNING(description)                                              \
  do {                                                                              \
    static std::atomic<int> pdev_hack_warning_state{PDEV_HACK_WARNING_NOT_PRINTED}; \
    pdev_hack_warning(pdev_hack_warning_state, __FILE__, __LINE__, description);    \
  } while (false)
