// POSIX files with the Windows semantics the updater relies on. A rename never replaces
// its target (renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// lacks it); a delete refuses a file that a live process runs, has open or has mapped,
// found through /proc (file_users.h).
//
// What a rename or a copy puts under a name is on the disk before the name is: the file is
// flushed first, and the folder after the rename, so that a power cut can leave the old
// state or the new one, never a name whose data is lost, and a rename that a later tick, a
// later step or the started application relies on outlasts it. A copy is made beside its
// target and renamed over it. Every call that changes a file goes through the table of
// system_calls.h.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/posix/confinement.h"
#include "platform/posix/file_users.h"
#include "platform/posix/system_calls.h"

namespace platform {

namespace {

// Whether some live process runs, has open or has mapped the file with this device and
// inode (see file_users.h for what /proc does not show).
bool IsRunningExecutable(dev_t device, ino_t inode) { return FileInUseByAnyProcess(device, inode); }

// Renames `from` to `to` when `to` does not exist. Nothing is flushed.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  const posix::SystemCalls& sys = posix::Calls();
  if (sys.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link fails on an existing
  // target just the same, and the old name is then removed.
  if (sys.link(from.c_str(), to.c_str()) != 0) return false;
  sys.unlink(from.c_str());
  return true;
}

// Flushes the folder of `to` after a rename, and the folder of `from` when it is another
// one, so that the old name does not come back either.
void SyncFoldersOf(const std::string& from, const std::string& to) {
  posix::SyncFolderOf(to);
  if (ExtractFilePath(from) != ExtractFilePath(to)) posix::SyncFolderOf(from);
}

// Copies what is left of `source` to `target`. Returns whether all of it was written.
bool CopyData(int source, int target) {
  const posix::SystemCalls& sys = posix::Calls();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(source, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t written = sys.write(target, buffer + done, static_cast<size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += written;
    }
  }
}

class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    // A rename that cannot be made needs no flush (the rename below still decides).
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return false;
    // The data first: once the rename is on the disk, `to` must show the whole file.
    if (!posix::SyncFile(from)) return false;
    if (!PlaceWithoutReplacing(from, to)) return false;
    SyncFoldersOf(from, to);
    return true;
  }

  bool DeleteFile(const std::string& path) override {
    // The removal never follows the name itself, but the folders on the way must lie in
    // the application directory.
    if (!InsideConfinement(ExtractFilePath(path))) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode) && IsRunningExecutable(st.st_dev, st.st_ino)) return false;
    // Not flushed: a removal that a power cut undoes is made again by the tick or the run
    // that finds the file, and a rename in the same folder that relies on it flushes the
    // folder, and with it the removal.
    return posix::Calls().unlink(path.c_str()) == 0;
  }

  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    const posix::SystemCalls& sys = posix::Calls();
    // Neither end may lead out of the application directory.
    if (!InsideConfinement(from) || !InsideConfinement(to)) return false;
    const int source = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) return false;
    struct stat source_st;
    if (fstat(source, &source_st) != 0 || !S_ISREG(source_st.st_mode) ||
        !posix::OpenedInsideConfinement(from, source)) {
      close(source);
      return false;
    }
    // A link is followed: the file it names is replaced, and the link stays. A target
    // without any write permission bit is read-only, and refused as Windows refuses it.
    std::string target = to;
    struct stat st;
    if (stat(to.c_str(), &st) == 0) {
      if (fail_if_exists || !S_ISREG(st.st_mode) ||
          (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        close(source);
        return false;
      }
      if (char* real = realpath(to.c_str(), nullptr)) {
        target = real;
        free(real);
      }
    }
    std::string temp;
    const int fd = posix::CreateReplacementFile(target, 0600, &temp);
    if (fd < 0) {
      close(source);
      return false;
    }
    if (!posix::OpenedInsideConfinement(to, fd)) {
      sys.close(fd);
      sys.unlink(temp.c_str());
      close(source);
      return false;
    }
    bool ok = sys.fchmod(fd, source_st.st_mode & 07777) == 0 && CopyData(source, fd) &&
              sys.fsync(fd) == 0;
    if (sys.close(fd) != 0) ok = false;
    close(source);
    ok = ok && (fail_if_exists ? PlaceWithoutReplacing(temp, target)
                               : sys.rename(temp.c_str(), target.c_str()) == 0);
    if (!ok) {
      // A copy left behind by a kill is removed by the next one.
      sys.unlink(temp.c_str());
      return false;
    }
    posix::SyncFolderOf(target);
    return true;
  }

  bool FileInUse(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return IsRunningExecutable(st.st_dev, st.st_ino);
  }

  std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) override {
    if (!InsideConfinement(path)) return std::nullopt;
    // Not blocking: a FIFO with no writer would otherwise hold the open for ever.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::chrono::sys_seconds> time;
    // Only a regular file has a time here; no sharing: a file that another process holds
    // locked counts as not opened.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && posix::OpenedInsideConfinement(path, fd) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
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
