// The INI store on Windows: the same text rules and the same whole-file replacement as on
// POSIX, through the wide file functions. The new content goes to a new file beside the
// file (win32::CreateReplacementFile), is flushed (FlushFileBuffers) and replaces the file with
// MoveFileExW, write-through, so a kill or a full disk leaves the old file or the new one; a
// replacement that another program's open handle blocks is tried again for a few seconds. A
// read-only file is refused, as the profile functions refuse it; the file's other attributes are
// kept.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

class Win32ProfileStore final : public ProfileStore {
 public:
  std::optional<std::string> ReadFile(const std::string& path) override {
    // A file reached through a link or junction that leads out of the application
    // directory cannot be read, and so cannot be written over either.
    if (!InsideConfinement(path)) return std::nullopt;
    HANDLE file =
        CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return std::string();
      return std::nullopt;
    }
    if (!win32::OpenedInsideConfinement(path, file)) {
      CloseHandle(file);
      return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    bool ok = true;
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
        ok = false;
        break;
      }
      if (read == 0) break;
      content.append(buffer, read);
    }
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return content;
  }

  bool ReplaceFile(const std::string& path, const std::string& content) override {
    if (!InsideConfinement(path)) return false;
    const std::wstring target = win32::WidePath(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
      return false;
    }
    std::wstring temp;
    HANDLE file = win32::CreateReplacementFile(target, &temp);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = win32::OpenedInsideConfinement(path, file);
    size_t done = 0;
    while (ok && done < content.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
      ok = WriteFile(file, content.data() + done, chunk, &written, nullptr) != 0 && written > 0;
      done += written;
    }
    ok = ok && FlushFileBuffers(file) != 0;
    CloseHandle(file);
    if (ok && attributes != INVALID_FILE_ATTRIBUTES) {
      ok = SetFileAttributesW(temp.c_str(), attributes) != 0;
    }
    // A scanner or an indexer holding the file for a moment is waited for.
    ok = ok && win32::RetryWhileHeld([&] {
           return MoveFileExW(temp.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
         });
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
  }
};

}  // namespace

ProfileStore& DefaultProfileStore() {
  static Win32ProfileStore store;
  return store;
}

}  // namespace platform
