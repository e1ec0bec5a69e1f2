/*
 * Keeps a count per module name in one mutex-guarded map: constructing a MEM_INITIALIZER adds one,
 * destroying it takes one away. A null name counts as the empty one.
 */
#include "power/interfaces/mem.h"

#include <map>
#include <mutex>

namespace {

std::mutex& mem_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, int>& mem_modules() {
  static std::map<std::string, int> modules;
  return modules;
}

}  // namespace

MEM_INITIALIZER::MEM_INITIALIZER(const char* module) : m_module(module != nullptr ? module : "") {
  std::lock_guard<std::mutex> lock(mem_mutex());
  ++mem_modules()[m_module];
}

MEM_INITIALIZER::~MEM_INITIALIZER() {
  std::lock_guard<std::mutex> lock(mem_mutex());
  auto it = mem_modules().find(m_module);
  // With a count of 2, the first destruction leaves 1 and the second erases the entry.
  if (it != mem_modules().end() && --it->second == 0) mem_modules().erase(it);
}

int mem_initializer_count(const char* module) {
  std::lock_guard<std::mutex> lock(mem_mutex());
  auto it = mem_modules().find(module != nullptr ? module : "");
  return it == mem_modules().end() ? 0 : it->second;
}

void stl_tolower(std::string& text) {
  for (char& c : text) {
    // Bytes outside A to Z stay unchanged, whatever the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}
