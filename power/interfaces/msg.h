/// @file
/// Message library: internal errors that end the run, and leveled debug lines.
///
/// By default an internal error is reported on stderr and the process aborts.
/// A program that embeds the library and wants to go on after an error
/// installs the throwing handler once, then catches the exception:
///
///     MSG_INTERNAL_ERROR::set_throwing_handler();
///     try { manager.get_molecule_category(pe, die, ""); }
///     catch (const MSG_INTERNAL_ERROR_EXCEPTION& error) { /* error.text(), error.file(), error.line() */ }
///
/// What a handler may do: log, throw (the standard exception or its own), or
/// return, in which case the run aborts. It must not call back into the pdev
/// library while the report came from inside one of the library's locked
/// operations (a category lookup, a rail query): that call is refused with the
/// internal error "called back into the library from its own report" instead
/// of waiting for ever on the library's lock. A report made on a thread while
/// that thread runs a handler does not reach a handler again: it throws
/// MSG_INTERNAL_ERROR_EXCEPTION at once, so a handler that calls something
/// which stops gets that exception, never itself again. A debug sink follows
/// the same rule for calls into the library; it must not emit debug lines of
/// its own (they would come back to it).
///
/// Thread safety: every function may be called from any thread; the handler
/// and the sink are swapped and read under one internal lock, and are called
/// without it held.
#pragma once

#include <cstdarg>
#include <functional>
#include <stdexcept>
#include <string>

#include "power/interfaces/platform_export.h"

/// Debug levels. Level 0 lines are shown by default; the higher a level, the
/// more detailed its lines.
enum MSG_D_LEVEL : int {
  MSG_D_LEVEL_0 = 0,
  MSG_D_LEVEL_1 = 1,
  MSG_D_LEVEL_2 = 2,
  MSG_D_LEVEL_3 = 3,
};

/// Internal errors: the broken expectations that stop the run.
class PDEV_PLATFORM_API MSG_INTERNAL_ERROR {
 public:
  /// Receives each report: its text, the reporting module, the source file and line of the check.
  using HANDLER = std::function<void(const std::string& text, const std::string& module,
                                     const std::string& file, int line)>;

  /// Reports an internal error: calls the installed handler, or, without one,
  /// prints `Internal Error: <text>` and then
  /// `Module: <module>, File: <file>, Line: <line>` to stderr. Aborts when
  /// the handler returns; a throwing handler unwinds to its caller instead.
  /// Called while a handler runs on this thread, it throws
  /// MSG_INTERNAL_ERROR_EXCEPTION without calling a handler.
  [[noreturn]] static void report(const std::string& text, const std::string& module, const std::string& file,
                                  int line);

  /// Installs `handler` (an empty one restores the default) and returns the
  /// previous handler.
  static HANDLER set_handler(HANDLER handler);

  /// Installs the standard throwing handler, which raises
  /// MSG_INTERNAL_ERROR_EXCEPTION for every report, and returns the previous
  /// handler (hand it to set_handler to restore it).
  static HANDLER set_throwing_handler();
};

/// One internal error, raised by the standard throwing handler. what() is the
/// condition text; the fields say which module reported it, and where.
class PDEV_PLATFORM_API MSG_INTERNAL_ERROR_EXCEPTION : public std::runtime_error {
 public:
  /// The exception of one report, with its fields.
  MSG_INTERNAL_ERROR_EXCEPTION(const std::string& text, const std::string& module, const std::string& file,
                               int line);
  /// Defined in the platform library, so that its type information lives
  /// there only (a library that catches it does not export a copy).
  ~MSG_INTERNAL_ERROR_EXCEPTION() override;

  /// The condition text or composed message, exactly as reported.
  const std::string& text() const noexcept { return m_text; }
  /// The reporting module's tag ("PDEV" for the library).
  const std::string& module() const noexcept { return m_module; }
  /// The source file of the check, from the project root.
  const std::string& file() const noexcept { return m_file; }
  /// The line of the check in file().
  int line() const noexcept { return m_line; }

 private:
  std::string m_text;
  std::string m_module;
  std::string m_file;
  int m_line;
};

/// Whether the calling thread is inside an internal-error handler or a debug
/// sink right now (delivering a report or a line).
PDEV_PLATFORM_API bool msg_is_delivering();

/// Receives every debug line: the module, the level and the formatted text.
using MSG_DEBUG_SINK = std::function<void(const std::string& module, int level, const std::string& text)>;

/// Formats one debug line (printf rules) and delivers it: to the sink when one
/// is set (every level), else to stderr as `<module>: <text>` when `level` is
/// at or below the debug level. Answers whether the line was delivered.
PDEV_PLATFORM_API bool msg_local_vdebug(const char* module, MSG_D_LEVEL level, const char* format,
                                        va_list args);

/// The same with variable arguments, for the platform layer's own lines.
PDEV_PLATFORM_API bool msg_local_debug(const char* module, MSG_D_LEVEL level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Installs a sink (an empty one restores stderr) and returns the previous one.
PDEV_PLATFORM_API MSG_DEBUG_SINK msg_set_debug_sink(MSG_DEBUG_SINK sink);

/// Sets the highest level shown on stderr (default 0) and returns the previous one.
PDEV_PLATFORM_API int msg_set_debug_level(int level);
