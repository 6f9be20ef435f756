// Files through the Win32 file functions. These already have the semantics the updater
// relies on: a move without MOVEFILE_REPLACE_EXISTING fails on an existing target,
// DeleteFileW fails on the image of a running program (an access denial, a normal answer
// here), CopyFileW takes the fail-if-exists flag; a file opened without sharing fails while
// any other handle holds it, and its FILETIME is UTC. Paths are UTF-8 with backslashes,
// handed to the wide functions (a long one in its verbatim form, see WidePath).
//
// What a rename or a copy puts under a name is on the disk before the name is: the file
// is flushed (FlushFileBuffers) and then moved with MOVEFILE_WRITE_THROUGH, which returns
// once the move is on the disk. A copy is made new beside its target, as "<name>.new"
// (win32::CreateReplacementFile), and moved over it, so a kill or a full disk leaves the
// old target whole. Under a confinement (files.h) a path that leads out of the application
// directory through a link or junction is refused.
//
// Other programs open files for a moment: an antivirus scanner or an indexer that opened a
// settings file without delete sharing makes a deletion or a move fail. Those are tried
// again for a few seconds (RetryWhileHeld). A read-only file is deleted as any other, its
// attribute cleared first, as Linux deletes a file whatever its mode.
#include <algorithm>
#include <chrono>
#include <functional>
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

// Copies what is left of `source` to `target`. Returns whether all of it was written.
bool CopyData(HANDLE source, HANDLE target) {
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source, buffer, sizeof buffer, &read, nullptr)) return false;
    if (read == 0) return true;
    for (DWORD done = 0; done < read;) {
      DWORD written = 0;
      if (!WriteFile(target, buffer + done, read - done, &written, nullptr) || written == 0) {
        return false;
      }
      done += written;
    }
  }
}

// The errors of a deletion or a move that another program's open handle causes.
bool HeldByAnotherHandle(DWORD error, bool access_denied_counts) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         (access_denied_counts && error == ERROR_ACCESS_DENIED);
}

class Win32FileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override {
    return GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool RenameFile(const std::string& from, const std::string& to) override {
    const std::wstring source = win32::WidePath(from);
    const std::wstring target = win32::WidePath(to);
    // A move that cannot be made needs no flush (the move below still decides).
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    // The data first: once the move is on the disk, `to` must show the whole file. A file
    // that cannot be opened for writing (read-only, or held by a running program) was
    // written long before and is moved as it is: refusing would leave `to` missing.
    HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const bool flushed = FlushFileBuffers(file) != 0;
      CloseHandle(file);
      if (!flushed) return false;
    }
    return win32::RetryWhileHeld(
        [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
  }

  bool DeleteFile(const std::string& path) override {
    // The deletion removes a link itself, but the folders on the way must lie in the
    // application directory.
    if (!InsideConfinement(ExtractFilePath(path))) return false;
    const std::wstring name = win32::WidePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return false;
    }
    const bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (read_only) {
      const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
      if (!SetFileAttributesW(name.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
        return false;
      }
    }
    // An access denial is not waited for: it is how the system refuses to delete the image
    // of a running program, which the gate waits for tick by tick.
    const bool deleted = win32::RetryWhileHeld([&] { return DeleteFileW(name.c_str()) != 0; },
                                               /*access_denied_counts=*/false);
    // A file that stays keeps its attribute.
    if (!deleted && read_only) SetFileAttributesW(name.c_str(), attributes);
    return deleted;
  }

  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    // Neither end may lead out of the application directory.
    if (!InsideConfinement(from) || !InsideConfinement(to)) return false;
    const std::wstring target = win32::WidePath(to);
    if (fail_if_exists && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return false;
    }
    HANDLE source = CreateFileW(win32::WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(source, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !win32::OpenedInsideConfinement(from, source)) {
      CloseHandle(source);
      return false;
    }
    // The copy is made new beside the target, takes the source's data, last-write time and
    // attributes (as CopyFileW gives them), and is flushed before it is moved into place.
    std::wstring temp;
    HANDLE copy = win32::CreateReplacementFile(target, &temp);
    if (copy == INVALID_HANDLE_VALUE) {
      CloseHandle(source);
      return false;
    }
    bool ok = win32::OpenedInsideConfinement(to, copy) && CopyData(source, copy) &&
              SetFileTime(copy, nullptr, nullptr, &info.ftLastWriteTime) != 0 &&
              FlushFileBuffers(copy) != 0;
    CloseHandle(copy);
    CloseHandle(source);
    const DWORD attributes =
        info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (ok && attributes != 0) ok = SetFileAttributesW(temp.c_str(), attributes) != 0;
    // Replacing fails on a read-only target, as CopyFileW does.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (fail_if_exists ? 0 : MOVEFILE_REPLACE_EXISTING);
    ok = ok && win32::RetryWhileHeld(
                   [&] { return MoveFileExW(temp.c_str(), target.c_str(), flags) != 0; });
    if (!ok) {
      SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(temp.c_str());
    }
    return ok;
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
    if (!InsideConfinement(path)) return std::nullopt;
    HANDLE file = CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FILETIME written;
    const bool ok = win32::OpenedInsideConfinement(path, file) &&
                    GetFileTime(file, nullptr, nullptr, &written) != 0;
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

namespace win32 {

HANDLE CreateReplacementFile(const std::wstring& target, std::wstring* temp) {
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  std::wstring name = target + L".new";
  // A stale entry: a killed run's copy, or whatever was put there. A folder stays.
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(name.c_str());
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kFlags, nullptr);
  for (int n = 1; file == INVALID_HANDLE_VALUE && n <= 8; ++n) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
        error != ERROR_ACCESS_DENIED) {
      break;
    }
    name = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(n) +
           L".new";
    file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kFlags, nullptr);
  }
  if (file != INVALID_HANDLE_VALUE) *temp = std::move(name);
  return file;
}

bool RetryWhileHeld(const std::function<bool()>& attempt, bool access_denied_counts) {
  const auto deadline = std::chrono::steady_clock::now() + kHeldFileWait;
  for (DWORD pause = 20;; pause = std::min<DWORD>(pause * 2, 250)) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (!HeldByAnotherHandle(error, access_denied_counts) ||
        std::chrono::steady_clock::now() >= deadline) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
  }
}

}  // namespace win32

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
      // In a folder so deep that the names the run makes in it ("backup.dba-mj...",
      // "rept\dict.rmd.new") would reach MAX_PATH, every name starts from the verbatim
      // form of the folder, which the wide file functions and SQLite take at any length.
      const size_t folder = buffer.find_last_of(L"\\/") + 1;
      if (folder + win32::kLongestRunName >= MAX_PATH) buffer = win32::VerbatimPath(buffer);
      return win32::Utf8Path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
