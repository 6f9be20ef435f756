// Which live processes use a file, as far as /proc shows it: the Linux stand-in for the
// sharing violation Windows reports when a file in use is deleted.
#ifndef VANDREL_PLATFORM_POSIX_FILE_USERS_H_
#define VANDREL_PLATFORM_POSIX_FILE_USERS_H_

#include <sys/types.h>

namespace platform {

// Whether a live process runs the file with this device and inode as its executable, has
// it open (a script its interpreter reads, say) or has it mapped (a library).
//
// What it cannot see: processes whose /proc entries this process may not read (those of
// other users, unless it runs as root or /proc is mounted with hidepid), processes in
// another PID namespace, a mapping whose file system reports another device there than
// to stat (btrfs subvolumes), and a program that read the file whole and closed it again
// (an interpreter that keeps no handle on its script).
bool FileInUseByAnyProcess(dev_t device, ino_t inode);

}  // namespace platform

#endif  // VANDREL_PLATFORM_POSIX_FILE_USERS_H_
