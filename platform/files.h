// Files with the semantics the updater relies on from Windows, on every backend:
//   - a rename fails when the target exists or the source is missing;
//   - deleting the executable of a running process fails (on Linux: the file is the
//     /proc/<pid>/exe of a live process);
//   - a copy replaces an existing target unless asked not to.
// Results are plain answers, never exceptions: the run's timer ticks look at the files
// again and decide what happens next, so a sharing violation is a normal outcome.
//
// A rename or a copy is durable when it returns true: the file's data reaches the disk
// before its new name does, and the name before the call returns. The run's later steps,
// the relaunch controller's later ticks, a later run and the started application decide
// by which of these files exist, so neither a power cut nor a kill may leave a name whose
// data is lost, nor undo a rename that something after it relied on.
//
// The system's relative names use the backslash ("help\help.html"); NativePath turns it
// into the backend's separator.
#ifndef VANDREL_PLATFORM_FILES_H_
#define VANDREL_PLATFORM_FILES_H_

#include <chrono>
#include <optional>
#include <string>

namespace platform {

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // True when `path` names an existing file or directory.
  virtual bool FileExists(const std::string& path) = 0;

  // Renames `from` to `to`: flushes the file's data, renames, then makes the rename itself
  // reach the disk. On success returns true. Fails (and changes nothing) when `from` is
  // missing or cannot be flushed (on POSIX also when it cannot be opened for reading), or
  // `to` already exists.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;

  // Deletes the file `path`. Fails when it is missing, is a directory, cannot be removed,
  // or is the executable of a running process. The removal is not flushed: a later
  // rename in the same folder carries it to the disk.
  virtual bool DeleteFile(const std::string& path) = 0;

  // Copies `from` to `to`: the copy is written beside `to` as "<to>.new", flushed, and
  // renamed into place, so `to` is always either the old file or the whole copy. When `to`
  // exists it is replaced, unless `fail_if_exists`, in which case the copy fails and `to`
  // is left alone; a read-only `to` is not replaced. Returns whether the copy was made;
  // when it was not, no "<to>.new" is left behind.
  virtual bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) = 0;

  // True when a running process holds the file `path` so that it could not be deleted or
  // replaced now: on Windows an open for writing without sharing meets a sharing
  // violation (the image of a running program); on POSIX the file is the executable of a
  // live process. False for a missing file. Nothing is changed either way.
  virtual bool FileInUse(const std::string& path) = 0;

  // Opens the existing file `path` for reading without sharing, reads its last-write time
  // (UTC, to the second, which reaches every date a file system can hold) and closes it.
  // Empty optional when the file cannot be opened that way (missing, not a regular file,
  // or held by another process: on Windows any open handle, on POSIX a lock) or its time
  // cannot be read.
  virtual std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) = 0;
};

// The backend's implementation for this process.
FileSystem& DefaultFileSystem();

// Confines the file work of this process to the directory `dir` (AppDir): from now on a
// path that names something under `dir` may be read or written only where it really lies
// under `dir`. A path that reaches elsewhere through a link or a junction (the file itself,
// or a folder on the way) counts as a file that cannot be read or written: the default
// file system's copies, deletions and file times, and the default INI store, refuse it,
// both ends of a copy alike. Links that stay inside `dir` keep working, and paths that
// name places outside `dir` in the first place (the user's own settings) are not judged.
// Called once, before the run; until then nothing is confined. An empty `dir` lifts the
// confinement (for tests).
void ConfineFilesTo(const std::string& dir);

// Whether `path` may be used under the confinement: true when nothing is confined, when
// `path` does not name something under the confined directory, or when what it names (its
// folder, for a name that does not exist yet) really lies there. A link whose target is
// missing counts as leading outside.
bool InsideConfinement(const std::string& path);

// `path` with every backslash turned into the backend's separator ('/' on POSIX).
std::string NativePath(const std::string& path);

// The directory part of `path` up to and including its last separator; empty when it has
// none. On Windows both '\' and '/' count; on POSIX only '/'.
std::string ExtractFilePath(const std::string& path);

}  // namespace platform

#endif  // VANDREL_PLATFORM_FILES_H_
