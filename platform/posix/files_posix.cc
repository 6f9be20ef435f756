// POSIX files with the Windows semantics the updater relies on. A rename never replaces
// its target (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// lacks it); a delete refuses a file that a live process runs, has open or has mapped,
// found through /proc (file_users.h).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/posix/file_users.h"

namespace platform {

namespace {

// Whether some live process runs, has open or has mapped the file with this device and
// inode (see file_users.h for what /proc does not show).
bool IsRunningExecutable(dev_t device, ino_t inode) { return FileInUseByAnyProcess(device, inode); }

class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: a hard link fails on an existing
    // target just the same, and the old name is then removed.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
  }

  bool DeleteFile(const std::string& path) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode) && IsRunningExecutable(st.st_dev, st.st_ino)) return false;
    return unlink(path.c_str()) == 0;
  }

  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    std::error_code error;
    auto options = fail_if_exists ? std::filesystem::copy_options::none
                                  : std::filesystem::copy_options::overwrite_existing;
    return std::filesystem::copy_file(from, to, options, error) && !error;
  }

  bool FileInUse(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return IsRunningExecutable(st.st_dev, st.st_ino);
  }

  std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) override {
    // Not blocking: a FIFO with no writer would otherwise hold the open for ever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::chrono::sys_seconds> time;
    // Only a regular file has a time here; no sharing: a file that another process holds
    // locked counts as not opened.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      time = std::chrono::sys_seconds(std::chrono::seconds(st.st_mtim.tv_sec));
    }
    close(fd);
    return time;
  }
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static PosixFileSystem files;
  return files;
}

std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string ExtractFilePath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace platform
