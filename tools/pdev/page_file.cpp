/*
 * Puts a text into a file by filling a hidden temporary file in the same folder and renaming it
 * over the target once it is synced and closed. The first errno is kept through the later steps,
 * and after a failed step the temporary file is removed before the error is thrown.
 */
#include "tools/pdev/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/pdev/tool_common.h"

namespace {

USAGE_ERROR write_error(const std::string& command, const std::string& file, const std::string& what,
                        int error) {
  return USAGE_ERROR(command + ": cannot " + what + " '" + file + "': " + std::strerror(error));
}

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  // A write may take only part of the text, so each round goes on from what is already written; an
  // interrupted call is simply repeated.
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    written += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void write_page_file(const std::string& command, const std::string& file, const std::string& text) {
  const std::filesystem::path path(file);
  // In the target's folder because rename cannot cross file systems.
  std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw write_error(command, file, "create a file beside", errno);
  // mkstemp makes the file readable by its owner only; the page gets the
  // mode a new file of the user's gets (0666 less the umask).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  if (::fchmod(fd, 0666 & ~mask) != 0 || !write_all(fd, text) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw write_error(command, file, "write", error);
  }
}
