#include "power/pdev/diagnostics/pdev_debug.h"

#include <cstdarg>

void pdev_debug(MSG_D_LEVEL level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A line that cannot be delivered is dropped: debug output never stops the library.
  static_cast<void>(msg_local_vdebug("PDEV", level, format, args));
  va_end(args);
}
