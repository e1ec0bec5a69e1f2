// Profiling only what a benchmark times. run_benchmarks.py profiles a row
// with `perf record -D -1 --control=fifo:CTL,ACK`, which starts with its
// events off, and names the two FIFOs in $PDEV_BENCH_PERF_CTL and
// $PDEV_BENCH_PERF_ACK. While a PROFILED_REGION lives, perf samples; outside
// (set-up, checks, teardown) it does not, so a profile speaks of the timed
// work alone. Without those variables a region does nothing.
//
// Not thread-safe: regions are opened by one thread at a time (for a
// threaded benchmark, by its first thread around the whole timed loop).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace bench {

class PROFILED_REGION {
 public:
  explicit PROFILED_REGION(bool active = true) : m_active(active && control().ctl >= 0) {
    if (m_active) command("enable\n");
  }
  ~PROFILED_REGION() {
    if (m_active) command("disable\n");
  }
  PROFILED_REGION(const PROFILED_REGION&) = delete;
  PROFILED_REGION& operator=(const PROFILED_REGION&) = delete;

 private:
  struct CONTROL {
    int ctl = -1;
    int ack = -1;
  };

  static CONTROL& control() {
    static CONTROL c = [] {
      CONTROL opened;
      const char* ctl = std::getenv("PDEV_BENCH_PERF_CTL");
      const char* ack = std::getenv("PDEV_BENCH_PERF_ACK");
      if (ctl == nullptr || ack == nullptr) return opened;
      opened.ctl = open(ctl, O_WRONLY | O_CLOEXEC);
      opened.ack = open(ack, O_RDONLY | O_CLOEXEC);
      if (opened.ctl < 0 || opened.ack < 0) opened.ctl = -1;
      return opened;
    }();
    return c;
  }

  // Sends a command and waits for perf's acknowledgement, so that the
  // events are on (or off) before the timed work starts (or after it ends).
  static void command(const char* text) {
    const CONTROL& c = control();
    if (write(c.ctl, text, std::strlen(text)) < 0) return;
    char reply[16];
    if (read(c.ack, reply, sizeof reply) < 0) return;
  }

  bool m_active;
};

}  // namespace bench
