/// @file
/// Memory library: per-module registration and string helpers.
#pragma once

#include <string>

#include "power/interfaces/platform_export.h"

/// Registers a module with the memory library for the life of the object.
/// Several initialisers of one module nest; each counts once.
/// Thread safety: construction and destruction may race with each other.
class PDEV_PLATFORM_API MEM_INITIALIZER {
 public:
  /// Registers `module` until the object is destroyed.
  explicit MEM_INITIALIZER(const char* module);
  ~MEM_INITIALIZER();
  MEM_INITIALIZER(const MEM_INITIALIZER&) = delete;
  MEM_INITIALIZER& operator=(const MEM_INITIALIZER&) = delete;

 private:
  std::string m_module;
};

/// Answers how many initialisers of `module` are alive.
PDEV_PLATFORM_API int mem_initializer_count(const char* module);

/// Turns the ASCII letters of `text` to lower case, in place; other bytes stay.
PDEV_PLATFORM_API void stl_tolower(std::string& text);
