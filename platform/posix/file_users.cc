// The /proc walk behind FileInUseByAnyProcess: for each process, its executable, then its
// open files, then its mappings; the first match ends the walk. An entry that cannot be
// read (another user's process, one that has just ended) is passed over.
#include "platform/posix/file_users.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool SameFile(const struct stat& st, dev_t device, ino_t inode) {
  return st.st_dev == device && st.st_ino == inode;
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

// Whether one of the process's open file descriptors refers to the file.
bool HasOpen(const std::string& process, dev_t device, ino_t inode) {
  const std::string folder = process + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    if (!IsPid(entry->d_name)) continue;
    struct stat st;
    if (stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && SameFile(st, device, inode)) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

// Whether one of the process's mappings is the file. A line of the maps file reads
// "start-end perms offset major:minor inode   path", the numbers of the device in hex.
bool HasMapped(const std::string& process, dev_t device, ino_t inode) {
  FILE* maps = fopen((process + "/maps").c_str(), "re");
  if (maps == nullptr) return false;
  bool found = false;
  char* line = nullptr;
  size_t capacity = 0;
  while (!found && getline(&line, &capacity, maps) > 0) {
    unsigned int major_number = 0, minor_number = 0;
    unsigned long long mapped_inode = 0;
    found =
        sscanf(line, "%*s %*s %*s %x:%x %llu", &major_number, &minor_number, &mapped_inode) == 3 &&
        mapped_inode == static_cast<unsigned long long>(inode) &&
        makedev(major_number, minor_number) == device;
  }
  free(line);
  fclose(maps);
  return found;
}

}  // namespace

bool FileInUseByAnyProcess(dev_t device, ino_t inode) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    if (!IsPid(entry->d_name)) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    struct stat st;
    found = (stat((process + "/exe").c_str(), &st) == 0 && SameFile(st, device, inode)) ||
            HasOpen(process, device, inode) || HasMapped(process, device, inode);
    if (found) break;
  }
  closedir(proc);
  return found;
}

}  // namespace platform
