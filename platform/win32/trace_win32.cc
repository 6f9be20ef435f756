// The trace file on Windows: opened for appending only (every write lands at the end of
// the file), shared for reading, writing and deleting so that a support tool can read it
// while the updater runs; one WriteFile per line, ended by CRLF as Notepad expects. The
// path comes from the wide environment block and goes to the wide file functions, so any
// name the file system takes can be given, whatever the ANSI code page.
#include <memory>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "platform/win32/win32_api.h"

namespace platform {

namespace {

class Win32TraceFile final : public TraceSink {
 public:
  explicit Win32TraceFile(HANDLE file) : file_(file) {}
  ~Win32TraceFile() override { CloseHandle(file_); }

  void Append(std::string_view line) override {
    std::string text(line);
    text += "\r\n";
    DWORD written = 0;
    // A failed write (full disk) loses the line; the run does not notice.
    WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  HANDLE file_;
};

}  // namespace

std::unique_ptr<TraceSink> OpenTraceFile(const std::string& path, std::string* why) {
  HANDLE file = CreateFileW(win32::WidePath(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "error " + std::to_string(GetLastError());
    return nullptr;
  }
  // A pipe could block the run; only a file on disk or a character device is taken.
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    CloseHandle(file);
    *why = "not a regular file";
    return nullptr;
  }
  return std::make_unique<Win32TraceFile>(file);
}

std::string TraceFileSetting() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD length =
        GetEnvironmentVariableW(L"VANDREL_TRACE", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();  // unset or empty
    if (length < buffer.size()) return win32::Utf8Path(std::wstring(buffer.data(), length));
    buffer.resize(length);
  }
}

// The updater has no console on Windows: nothing to report to.
void ReportTraceUnavailable(const std::string&, const std::string&) {}

}  // namespace platform
