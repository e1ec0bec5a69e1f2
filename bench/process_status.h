// The resident set of this process, read from /proc/self/status: for the
// fresh-process programs that report what a step kept (VmRSS after less
// VmRSS before) and the peak it reached (VmHWM). Measured on the resident
// set, not by counting allocations, so that memory mapped outside malloc
// counts too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// A "Vm...:" line of /proc/self/status, in KiB (0 when absent).
inline long status_kib(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kib = std::strtol(line + length + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

// The peak resident set of this process image. Not getrusage's ru_maxrss:
// that one survives fork and execve, so a child of a large parent starts
// with the parent's peak.
inline long peak_rss_kib() { return status_kib("VmHWM"); }
inline long current_rss_kib() { return status_kib("VmRSS"); }

}  // namespace bench
