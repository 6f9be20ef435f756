// Files through the Win32 file functions. These already have the semantics the updater
// relies on: MoveFileA fails on an existing target, DeleteFileA fails on the image of a
// running program (a sharing violation, a normal answer here), CopyFileA takes the
// fail-if-exists flag. Paths are UTF-8 with backslashes, handed to the wide functions.
#include <string>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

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
