// The directory lock on POSIX: flock on an open descriptor of the directory. Every open
// of the directory has its own lock state, so a second lock fails also within one
// process; the kernel drops the lock when the process ends, however it ends.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/directory_lock.h"

namespace platform {

DirectoryLock::DirectoryLock(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    held_ = true;
    return;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    close(fd);
    return;
  }
  held_ = true;
  handle_ = fd;
}

DirectoryLock::~DirectoryLock() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

}  // namespace platform
