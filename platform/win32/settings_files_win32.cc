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

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (system_clock), and the FILETIME
// ticks (100 ns) in a second.
constexpr long long kFileTimeToUnixEpochSeconds = 11644473600LL;
constexpr unsigned long long kFileTimeTicksPerSecond = 10000000ULL;

class Win32SettingsFileSystem final : public SettingsFileSystem {
 public:
  std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) override {
    HANDLE file = CreateFileW(platform::win32::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME written;
    const bool ok = GetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    // Whole seconds, so that every FILETIME (up to the year 30828) has its date.
    const unsigned long long ticks =
        static_cast<unsigned long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
    return std::chrono::sys_seconds(std::chrono::seconds(
        static_cast<long long>(ticks / kFileTimeTicksPerSecond) - kFileTimeToUnixEpochSeconds));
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
