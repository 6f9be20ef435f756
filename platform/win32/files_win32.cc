// Files through the Win32 file functions. These already have the semantics the updater
// relies on: MoveFileA fails on an existing target, DeleteFileA fails on the image of a
// running program (a sharing violation, a normal answer here), CopyFileA takes the
// fail-if-exists flag; a file opened without sharing fails while any other handle holds
// it, and its FILETIME is UTC. Paths are UTF-8 with backslashes, handed to the wide functions.
#include <chrono>
#include <optional>
#include <string>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (system_clock), and the FILETIME
// ticks (100 ns) in a second.
constexpr long long kFileTimeToUnixEpochSeconds = 11644473600LL;
constexpr unsigned long long kFileTimeTicksPerSecond = 10000000ULL;

class Win32FileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    return GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    return MoveFileW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str()) != 0;
  }

  bool DeleteFile(const std::string& path) override {
    return DeleteFileW(win32::WidePath(path).c_str()) != 0;
  }

  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    return CopyFileW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(),
                     fail_if_exists ? TRUE : FALSE) != 0;
  }

  bool FileInUse(const std::string& path) override {
    HANDLE file = CreateFileW(win32::WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }

  std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) override {
    HANDLE file = CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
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
};

}  // namespace

FileSystem& DefaultFileSystem() {
  static Win32FileSystem files;
  return files;
}

std::string NativePath(const std::string& path) { return path; }

std::string ExtractFilePath(const std::string& path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::Utf8Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
