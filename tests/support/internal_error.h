// Test support: internal errors as exceptions, and captured debug lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "power/interfaces/msg.h"

// While alive, internal errors throw MSG_INTERNAL_ERROR_EXCEPTION (the
// message library's standard throwing handler) instead of aborting; the
// handler before it comes back afterwards.
class THROWING_INTERNAL_ERRORS {
 public:
  THROWING_INTERNAL_ERRORS() : m_previous(MSG_INTERNAL_ERROR::set_throwing_handler()) {}
  ~THROWING_INTERNAL_ERRORS() { MSG_INTERNAL_ERROR::set_handler(m_previous); }
  THROWING_INTERNAL_ERRORS(const THROWING_INTERNAL_ERRORS&) = delete;
  THROWING_INTERNAL_ERRORS& operator=(const THROWING_INTERNAL_ERRORS&) = delete;

 private:
  MSG_INTERNAL_ERROR::HANDLER m_previous;
};

// One delivered debug line.
struct TEST_DEBUG_LINE {
  std::string module;
  int level;
  std::string text;
};

// While alive, collects every debug line instead of printing it. Lines may
// come from several threads; read them once those threads are done.
class CAPTURED_DEBUG_LINES {
 public:
  CAPTURED_DEBUG_LINES()
      : m_previous(msg_set_debug_sink([this](const std::string& module, int level, const std::string& text) {
          std::lock_guard<std::mutex> lock(m_mutex);
          lines.push_back({module, level, text});
        })) {}
  ~CAPTURED_DEBUG_LINES() { msg_set_debug_sink(m_previous); }
  CAPTURED_DEBUG_LINES(const CAPTURED_DEBUG_LINES&) = delete;
  CAPTURED_DEBUG_LINES& operator=(const CAPTURED_DEBUG_LINES&) = delete;

  // The texts of the lines of `module`, in order.
  std::vector<std::string> texts(const std::string& module) const {
    std::vector<std::string> result;
    for (const TEST_DEBUG_LINE& line : lines) {
      if (line.module == module) result.push_back(line.text);
    }
    return result;
  }

  std::vector<TEST_DEBUG_LINE> lines;

 private:
  std::mutex m_mutex;
  MSG_DEBUG_SINK m_previous;
};
