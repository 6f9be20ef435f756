// The directory lock on Windows: a named mutex in the global namespace, named after the
// directory's volume serial number and file index, so that two sessions and two spellings
// of one directory meet the same mutex. A mutex whose owner died comes back abandoned, and
// is taken as free.
#include <cstdio>

#include "platform/directory_lock.h"
#include "platform/win32/win32_api.h"

namespace platform {

DirectoryLock::DirectoryLock(const std::string& dir) {
  HANDLE folder = CreateFileW(win32::WidePath(dir).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    held_ = true;
    return;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(folder, &info) != 0;
  CloseHandle(folder);
  if (!known) {
    held_ = true;
    return;
  }
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Global\\VandrelUpdate-%08lX-%08lX%08lX",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return;  // a mutex of that name that this user may not use
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  held_ = true;
  handle_ = reinterpret_cast<intptr_t>(mutex);
}

DirectoryLock::~DirectoryLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace platform
