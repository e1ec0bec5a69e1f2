/*
 * Prints a site's notice through pdev_debug, with the site's atomic state deciding which thread
 * prints. A scoped claim settles that state on the way out, by return or by exception.
 */
#include "power/pdev/diagnostics/pdev_hack_warning.h"

#include "power/pdev/diagnostics/pdev_debug.h"

#ifndef PDEV_HACK_AUTHOR
#define PDEV_HACK_AUTHOR "unknown"
#endif
#ifndef PDEV_HACK_CASE
#define PDEV_HACK_CASE 0ULL
#endif

namespace {

// Marks the site printed when the notice is complete, not printed again when
// delivering a line unwinds.
class PDEV_HACK_WARNING_CLAIM {
 public:
  explicit PDEV_HACK_WARNING_CLAIM(std::atomic<int>& state) : m_state(state) {}
  ~PDEV_HACK_WARNING_CLAIM() {
    m_state.store(m_complete ? PDEV_HACK_WARNING_PRINTED : PDEV_HACK_WARNING_NOT_PRINTED);
  }
  PDEV_HACK_WARNING_CLAIM(const PDEV_HACK_WARNING_CLAIM&) = delete;
  PDEV_HACK_WARNING_CLAIM& operator=(const PDEV_HACK_WARNING_CLAIM&) = delete;
  void complete() { m_complete = true; }

 private:
  std::atomic<int>& m_state;
  bool m_complete = false;
};

}  // namespace

void pdev_hack_warning(std::atomic<int>& state, const char* file, int line, const char* description) {
  int expected = PDEV_HACK_WARNING_NOT_PRINTED;
  // The thread that finds 0 swaps in 1 and goes on; one that finds 1 or 2 returns without waiting.
  if (!state.compare_exchange_strong(expected, PDEV_HACK_WARNING_PRINTING)) return;
  PDEV_HACK_WARNING_CLAIM claim(state);
  pdev_debug(MSG_D_LEVEL_2, "****** HACK WARNING ******");
  pdev_debug(MSG_D_LEVEL_2, "\t%s(%d) contains a hack by %s and is tracked by case %llu", file, line,
             PDEV_HACK_AUTHOR, static_cast<unsigned long long>(PDEV_HACK_CASE));
  pdev_debug(MSG_D_LEVEL_2, "\tDescription: %s.", description);
  pdev_debug(MSG_D_LEVEL_2, "**** END HACK WARNING ****");
  // Reached only when no line above threw; otherwise the claim's destructor stores 0 and a later
  // visit can win the exchange again.
  claim.complete();
}
