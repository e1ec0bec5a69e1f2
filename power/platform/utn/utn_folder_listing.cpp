// Listing a folder by the store's rules, on the system's own calls: the
// standard library's iterator ends the process when it runs out of memory
// inside its error-code form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "power/interfaces/utn_load.h"

namespace {

bool listing_fault(UTN_LOAD_ERROR& error, const std::string& path, UTN_LOAD_FAULT fault, int number) {
  error.path = path;
  error.line = 0;
  error.column = 0;
  error.cause = std::strerror(number);
  error.fault = fault;
  return false;
}

// Closes the folder on every way out.
struct FOLDER {
  DIR* handle;
  ~FOLDER() {
    if (handle != nullptr) ::closedir(handle);
  }
};

}  // namespace

bool utn_list_folder(const std::string& path, std::vector<UTN_FOLDER_ENTRY>& entries, UTN_LOAD_ERROR& error) {
  // O_NONBLOCK: a FIFO in the folder's place must not block the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int fault = errno;
    return listing_fault(error, path,
                         fault == ENOENT ? UTN_LOAD_FAULT::NOT_FOUND : UTN_LOAD_FAULT::CANNOT_OPEN, fault);
  }
  const FOLDER folder{::fdopendir(fd)};
  if (folder.handle == nullptr) {
    const int fault = errno;
    ::close(fd);
    return listing_fault(error, path, UTN_LOAD_FAULT::CANNOT_OPEN, fault);
  }
  std::vector<UTN_FOLDER_ENTRY> listed;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.handle);
    if (entry == nullptr) {
      if (errno != 0) return listing_fault(error, path, UTN_LOAD_FAULT::CANNOT_READ, errno);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    UTN_FOLDER_ENTRY item{entry->d_name, entry->d_type == DT_DIR, entry->d_type == DT_LNK};
    if (entry->d_type == DT_UNKNOWN) {
      // Some file systems do not say: the entry itself is asked, links not followed.
      struct stat info {};
      if (::fstatat(::dirfd(folder.handle), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        item.is_folder = S_ISDIR(info.st_mode);
        item.is_link = S_ISLNK(info.st_mode);
      }
    }
    listed.push_back(std::move(item));
  }
  std::sort(listed.begin(), listed.end(),
            [](const UTN_FOLDER_ENTRY& a, const UTN_FOLDER_ENTRY& b) { return a.name < b.name; });
  entries.swap(listed);
  return true;
}
