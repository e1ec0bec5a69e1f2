// Debug lines of the library, tagged "PDEV", through the message library.
#pragma once

#include "power/interfaces/msg.h"

// Formats one debug line by printf rules and hands it to msg_local_vdebug.
void pdev_debug(MSG_D_LEVEL level, const char* format, ...) __attribute__((format(printf, 2, 3)));
