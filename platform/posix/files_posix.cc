// POSIX files with the Windows semantics the updater relies on. A rename never replaces
// its target (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// lacks it); a delete refuses the executable of a live process, found by comparing the
// file's device and inode with those of every readable /proc/<pid>/exe.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

// Whether some live process runs the file with this device and inode as its executable.
bool IsRunningExecutable(dev_t device, ino_t inode) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::string link = std::string("/proc/") + entry->d_name + "/exe";
    struct stat st;
    // A process of another user, or one that has just ended, cannot be read: it is passed
    // over, as it cannot hold our files.
    if (stat(link.c_str(), &st) != 0) continue;
    if (st.st_dev == device && st.st_ino == inode) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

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
