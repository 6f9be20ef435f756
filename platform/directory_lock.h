// The lock that keeps a second updater out of an application directory while one works in
// it. Two runs over the same files at once would interleave their statements, settings
// writes and file swaps, and leave a state that neither one run nor two would give.
//
// The lock belongs to the process that took it and goes with it: a killed or crashed
// updater leaves nothing behind that keeps the next one out. On Linux it is an advisory
// lock (flock) on the directory itself, so no file is made for it; on Windows it is a
// named mutex whose name comes from the directory's volume and file index, so that every
// path that reaches the same directory (another spelling, a junction) names one lock.
#ifndef VANDREL_PLATFORM_DIRECTORY_LOCK_H_
#define VANDREL_PLATFORM_DIRECTORY_LOCK_H_

#include <cstdint>
#include <string>

namespace platform {

class DirectoryLock {
 public:
  // Tries once to take the lock of the directory `dir`, without waiting. Held() tells
  // whether it was taken. A directory that cannot be opened has no lock to take: Held()
  // is then true, since whatever the run does there fails on its own.
  explicit DirectoryLock(const std::string& dir);
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Releases the lock when this object holds it.
  ~DirectoryLock();

  // False when another process holds the lock (on POSIX also when another DirectoryLock
  // of this process does; on Windows a thread that holds it may take it again).
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  intptr_t handle_ = -1;  // the open directory (POSIX) or the mutex (Windows)
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_DIRECTORY_LOCK_H_
