// The table of system calls and the two flushes made through it. Each entry of the real
// table is a plain function that forwards to the system call, so that the table holds no
// address of a variadic or fortified libc function.
#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::posix {
namespace {

const SystemCalls kRealCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fsync(fd); },
    [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
      return ::renameat2(from_dir, from, to_dir, to, flags);
    },
    [](const char* from, const char* to) { return ::link(from, to); },
    [](const char* path) { return ::unlink(path); },
    [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
};

// Opens `path` with `flags`, flushes it and closes it.
bool OpenAndSync(const std::string& path, int flags) {
  const SystemCalls& sys = Calls();
  const int fd = sys.open(path.c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = sys.fsync(fd) == 0;
  const int error = errno;
  sys.close(fd);
  errno = error;
  return synced;
}

}  // namespace

SystemCalls& Calls() {
  static SystemCalls calls = kRealCalls;
  return calls;
}

const SystemCalls& RealCalls() { return kRealCalls; }

bool SyncFile(const std::string& path) {
  // Not blocking: a FIFO with no writer would otherwise hold the open for ever.
  return OpenAndSync(path, O_RDONLY | O_NONBLOCK);
}

int CreateReplacementFile(const std::string& target, mode_t mode, std::string* temp) {
  const SystemCalls& sys = Calls();
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  std::string name = target + ".new";
  // A stale entry: a killed run's copy, or whatever was put there. A folder stays.
  sys.unlink(name.c_str());
  int fd = sys.open(name.c_str(), kFlags, mode);
  for (int n = 1; fd < 0 && errno == EEXIST && n <= 8; ++n) {
    name = target + "." + std::to_string(getpid()) + "." + std::to_string(n) + ".new";
    fd = sys.open(name.c_str(), kFlags, mode);
  }
  if (fd >= 0) *temp = std::move(name);
  return fd;
}

bool SyncFolder(const std::string& folder) { return OpenAndSync(folder, O_RDONLY | O_DIRECTORY); }

bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return SyncFolder(".");
  return SyncFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace platform::posix
