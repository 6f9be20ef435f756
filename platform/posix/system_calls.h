// The system calls through which the POSIX backend creates, writes, flushes, renames and
// removes files, gathered in one table so that a test can put a recording or failing
// version in their place (a full disk, a failed flush) and see in which order a
// replacement reaches the disk. Reads and stats are not in the table: they change nothing.
//
// Durability on POSIX takes two flushes: fsync of a file puts its data on the disk, and
// fsync of a folder puts the folder's entries (a create, rename or removal in it) there.
// The helpers below are the two flushes the file code uses, made through the table.
#ifndef VANDREL_PLATFORM_POSIX_SYSTEM_CALLS_H_
#define VANDREL_PLATFORM_POSIX_SYSTEM_CALLS_H_

#include <sys/types.h>

#include <string>

namespace platform::posix {

// Each entry has the signature and the answer of the system call it is named after
// (-1 and errno on failure).
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
};

// The table the file code calls through. It holds the system's own calls until a test
// changes it; whoever changes it puts the previous entries back when done.
// REQUIRES: changed only while no other thread uses the file functions.
SystemCalls& Calls();

// The system's own calls.
const SystemCalls& RealCalls();

// Flushes the data of the existing file `path` (open read-only, fsync, close). On success
// returns true. False when the file cannot be opened or the flush fails; errno tells why.
bool SyncFile(const std::string& path);

// Flushes the folder that holds `path` (the part before its last '/'; "." when there is
// none), so that an entry created, renamed or removed in it is on the disk. Returns whether
// the folder was flushed.
bool SyncFolderOf(const std::string& path);

// Flushes the folder `folder` itself.
bool SyncFolder(const std::string& folder);

// Creates the new file that will replace `target`, beside it, for writing: new and
// exclusive (O_CREAT|O_EXCL), never through a link (O_NOFOLLOW), so that nothing found
// under the name (a file a killed run left, or a FIFO, link or folder someone planted) is
// opened, followed or written. The name is "<target>.new" once whatever stands there has
// been removed (a removal never follows a link); when that name stays taken (a folder, or
// an entry planted again in between) the file gets a name of this process's own,
// "<target>.<pid>.<n>.new". On success returns the descriptor, with the name in `*temp`;
// on failure returns -1 (errno set).
int CreateReplacementFile(const std::string& target, mode_t mode, std::string* temp);

}  // namespace platform::posix

#endif  // VANDREL_PLATFORM_POSIX_SYSTEM_CALLS_H_
