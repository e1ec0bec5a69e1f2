#include "power/pdev/diagnostics/pdev_hack_warning.h"

#include "power/pdev/diagnostics/pdev_debug.h"

#ifndef PDEV_HACK_AUTHOR
#define PDEV_HACK_AUTHOR "unknown"
#endif
#ifndef PDEV_HACK_CASE
#define PDEV_HACK_CASE 0ULL
#endif

void pdev_hack_warning(std::atomic<bool>& printed, const char* file, int line, const char* description) {
  if (printed.exchange(true)) return;
  pdev_debug(MSG_D_LEVEL_2, "****** HACK WARNING ******");
  pdev_debug(MSG_D_LEVEL_2, "\t%s(%d) contains a hack by %s and is tracked by case %llu", file, line,
             PDEV_HACK_AUTHOR, static_cast<unsigned long long>(PDEV_HACK_CASE));
  pdev_debug(MSG_D_LEVEL_2, "\tDescription: %s.", description);
  pdev_debug(MSG_D_LEVEL_2, "**** END HACK WARNING ****");
}
