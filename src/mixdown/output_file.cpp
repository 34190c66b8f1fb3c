#include "mixdown/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::FILE *openRegularOutputFile(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  const bool update = std::strcmp(mode, "rb+") == 0;
  // "wbx": "wb" for a file that must not exist yet.
  const bool mustBeNew = std::strcmp(mode, "wbx") == 0;
  const bool writeOnly = std::strcmp(mode, "wb") == 0 || mustBeNew;
  // O_NONBLOCK: a FIFO without a reader answers at once (ENXIO) instead of
  // waiting; the flag is cleared again before anything is written.
  int flags = (writeOnly ? O_WRONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!update) flags |= O_CREAT;
  if (mustBeNew) flags |= O_EXCL;
  const int fd = ::open(path, flags, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Emptied only once it is known to be a regular file of ours to write.
  if (!update && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *file = ::fdopen(fd, mustBeNew ? "wb" : mode);
  if (!file) ::close(fd);
  return file;
}
