/*
 * Delivers internal errors and debug messages to replaceable callbacks, or to stderr when none is
 * installed. The callbacks and the debug level share one mutex-guarded state; a delivery copies
 * what it needs under the lock and calls out after releasing it. Per-thread counters mark the
 * callbacks in progress: report() uses its own to stop recursion, and msg_is_delivering() reads
 * both. An internal error ends in an exception or an abort, whereas a debug message returns
 * whether it was delivered.
 */
#include "power/interfaces/msg.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct MSG_STATE {
  std::mutex mutex;
  MSG_INTERNAL_ERROR::HANDLER handler;
  MSG_DEBUG_SINK sink;
  int level = 0;
};

MSG_STATE& msg_state() {
  // Built on first use, so static initialisers elsewhere can already report through it.
  static MSG_STATE state;
  return state;
}

// How many handlers and sinks the thread is inside of.
thread_local int t_handlers_running = 0;
thread_local int t_sinks_running = 0;

// Counts one delivery for its scope, however it ends.
class DELIVERY {
 public:
  explicit DELIVERY(int& count) : m_count(count) { ++m_count; }
  ~DELIVERY() { --m_count; }
  DELIVERY(const DELIVERY&) = delete;
  DELIVERY& operator=(const DELIVERY&) = delete;

 private:
  int& m_count;
};

}  // namespace

void MSG_INTERNAL_ERROR::report(const std::string& text, const std::string& module, const std::string& file,
                                int line) {
  // A report from inside a handler would call the handler again, and a
  // handler that caused it would cause it again: it is raised at once.
  if (t_handlers_running > 0) throw MSG_INTERNAL_ERROR_EXCEPTION(text, module, file, line);
  HANDLER handler;
  {
    // The lock covers the copy alone: a handler that calls set_handler() would otherwise deadlock
    // on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(msg_state().mutex);
    handler = msg_state().handler;
  }
  if (handler) {
    // Unwinding lowers the count when the handler throws; left raised, it would make later reports
    // on this thread bypass the handler.
    DELIVERY delivery(t_handlers_running);
    handler(text, module, file, line);
  } else {
    std::fprintf(stderr, "Internal Error: %s\nModule: %s, File: %s, Line: %d\n", text.c_str(), module.c_str(),
                 file.c_str(), line);
    std::fflush(stderr);
  }
  // A handler that returns leaves no sane way to go on: the caller relies on
  // the report not returning.
  std::abort();
}

MSG_INTERNAL_ERROR::HANDLER MSG_INTERNAL_ERROR::set_handler(HANDLER handler) {
  std::lock_guard<std::mutex> lock(msg_state().mutex);
  HANDLER previous = std::move(msg_state().handler);
  msg_state().handler = std::move(handler);
  return previous;
}

MSG_INTERNAL_ERROR::HANDLER MSG_INTERNAL_ERROR::set_throwing_handler() {
  // The exception leaves report() before its abort, so the caller can catch it.
  return set_handler([](const std::string& text, const std::string& module, const std::string& file,
                        int line) { throw MSG_INTERNAL_ERROR_EXCEPTION(text, module, file, line); });
}

MSG_INTERNAL_ERROR_EXCEPTION::MSG_INTERNAL_ERROR_EXCEPTION(const std::string& text, const std::string& module,
                                                           const std::string& file, int line)
    : std::runtime_error(text), m_text(text), m_module(module), m_file(file), m_line(line) {}

MSG_INTERNAL_ERROR_EXCEPTION::~MSG_INTERNAL_ERROR_EXCEPTION() = default;

bool msg_local_vdebug(const char* module, MSG_D_LEVEL level, const char* format, va_list args) {
  if (module == nullptr || format == nullptr) return false;
  MSG_DEBUG_SINK sink;
  int shown_level;
  {
    std::lock_guard<std::mutex> lock(msg_state().mutex);
    sink = msg_state().sink;
    shown_level = msg_state().level;
  }
  // The level filters stderr output only: with a sink installed, every level passes and the sink
  // is given the number.
  if (!sink && static_cast<int>(level) > shown_level) return false;

  char small[512];
  va_list copy;
  // Formatting uses up the list it is given, so each pass works on its own copy of args.
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return false;
  std::string text;
  // The length leaves out the terminator: 511 characters fit, while 512 need a second pass into
  // 513 bytes.
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    std::vector<char> large(static_cast<size_t>(length) + 1);
    va_copy(copy, args);
    std::vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    text.assign(large.data(), static_cast<size_t>(length));
  }

  if (sink) {
    DELIVERY delivery(t_sinks_running);
    sink(module, static_cast<int>(level), text);
    return true;
  }
  return std::fprintf(stderr, "%s: %s\n", module, text.c_str()) >= 0;
}

bool msg_local_debug(const char* module, MSG_D_LEVEL level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool delivered = msg_local_vdebug(module, level, format, args);
  va_end(args);
  return delivered;
}

// Answers for the calling thread alone, as both counters are thread-local.
bool msg_is_delivering() { return t_handlers_running > 0 || t_sinks_running > 0; }

MSG_DEBUG_SINK msg_set_debug_sink(MSG_DEBUG_SINK sink) {
  std::lock_guard<std::mutex> lock(msg_state().mutex);
  MSG_DEBUG_SINK previous = std::move(msg_state().sink);
  msg_state().sink = std::move(sink);
  return previous;
}

int msg_set_debug_level(int level) {
  std::lock_guard<std::mutex> lock(msg_state().mutex);
  const int previous = msg_state().level;
  msg_state().level = level;
  return previous;
}
