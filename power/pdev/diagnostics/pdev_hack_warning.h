// Once-per-process notices at sites that carry a known workaround.
#pragma once

#include <atomic>

// Prints the four-line hack notice for the site `file`:`line` as debug lines
// at level 2, unless `printed` is already set; sets it. Safe when several
// threads reach the site at once: exactly one prints.
void pdev_hack_warning(std::atomic<bool>& printed, const char* file, int line, const char* description);

// Marks the enclosing site; each use has its own flag.
#define PDEV_HACK_WARNING(description)                                             \
  do {                                                                             \
    static std::atomic<bool> pdev_hack_warning_printed{false};                     \
    pdev_hack_warning(pdev_hack_warning_printed, __FILE__, __LINE__, description); \
  } while (false)
