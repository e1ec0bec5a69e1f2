// A file's bytes in one read, as a peer parser's user would read a data set:
// no stream in between, no second copy.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// The bytes of the file at `path`, followed by one NUL (which RapidJSON's
// ParseInsitu needs); throws std::runtime_error naming the file when it
// cannot be read.
inline std::vector<char> read_file_bytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    throw std::runtime_error("cannot stat " + path);
  }
  std::vector<char> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t done = 0;
  while (done + 1 < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - 1 - done);
    if (got <= 0) {
      close(fd);
      throw std::runtime_error("cannot read " + path);
    }
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  bytes[done] = '\0';
  return bytes;
}

}  // namespace bench
