// The settings step's file operations on Windows: the help page is opened without sharing
// (a file another process holds open counts as not opened) and its last-write time is read
// as a FILETIME, which is UTC; deletion and the dictionary copy are the Win32 calls. Paths
// are UTF-8 and go to the wide functions.
#include <chrono>
#include <optional>
#include <string>

#include "platform/win32/win32_api.h"
#include "settings/settings_files.h"

namespace settings {
namespace {

// 100-nanosecond intervals between 1601-01-01 (FILETIME) and 1970-01-01 (system_clock).
constexpr long long kFileTimeToUnixEpoch = 116444736000000000LL;

class Win32SettingsFileSystem final : public SettingsFileSystem {
 public:
  std::optional<std::chrono::system_clock::time_point> LastWriteTime(
      const std::string& path) override {
    HANDLE file = CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME written;
    const bool ok = GetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    const long long ticks =
        (static_cast<long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime) -
        kFileTimeToUnixEpoch;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<long long, std::ratio<1, 10000000>>(ticks)));
  }

  bool DeleteFile(const std::string& path) override {
    return DeleteFileW(platform::win32::WidePath(path).c_str()) != 0;
  }

  bool CopyFile(const std::string& from, const std::string& to) override {
    return CopyFileW(platform::win32::WidePath(from).c_str(), platform::win32::WidePath(to).c_str(),
                     FALSE) != 0;
  }
};

}  // namespace

SettingsFileSystem& DefaultSettingsFileSystem() {
  static Win32SettingsFileSystem files;
  return files;
}

}  // namespace settings
