// Helpers of the Windows tests (see win_test_util.h).
#include "tests/windows/win_test_util.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace win_test {

// Each name joins the process id with a counter that every ScratchDir in the process shares, e.g.
// "vandrel-win-4242-3" plus the suffix. A name that already exists moves on to the next counter.
// Any other failure throws.
ScratchDir::ScratchDir(const std::string& utf8_suffix) {
  static int counter = 0;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  for (;;) {
    std::string candidate = platform::win32::Utf8Path(temp) + "vandrel-win-" +
                            std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(++counter) + utf8_suffix;
    if (CreateDirectoryW(platform::win32::WidePath(candidate).c_str(), nullptr)) {
      utf8_path_ = candidate + "\\";
      // path_ is taken from utf8_path_, so both forms end in the backslash.
      path_ = platform::win32::AnsiPath(utf8_path_);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no scratch directory");
  }
}

ScratchDir::~ScratchDir() {
  std::error_code error;
  // The wide path lets names that have no ANSI form be removed too. The error code keeps a failed
  // removal from throwing out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(platform::win32::WidePath(utf8_path_)), error);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The check comes after the write, so it catches a failed open and a failed write alike.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string BinDir() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text = path;
  // The result keeps the separator. A path with none gives npos + 1, which is 0, so the result is
  // empty.
  return text.substr(0, text.find_last_of("\\/") + 1);
}

Process::Process(const std::string& program, const std::string& arguments,
                 const std::string& directory) {
  // The quotes keep a program path with spaces together as the first argument. Arguments follow
  // after a single space.
  std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info_)) {
    // A failed start leaves info_ zeroed, so Started() is false and Wait and the destructor do
    // nothing.
    info_ = PROCESS_INFORMATION{};
  }
}

Process::Process(const std::wstring& program, const std::wstring& arguments,
                 const std::wstring& directory) {
  std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info_)) {
    info_ = PROCESS_INFORMATION{};
  }
}

Process::~Process() {
  if (info_.hProcess == nullptr) return;
  // A process that is still running is killed with exit code 1, and the destructor waits up to 5 s
  // before closing both handles.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hProcess);
  CloseHandle(info_.hThread);
}

bool Process::Wait(DWORD milliseconds) {
  // A process that never started counts as ended.
  return info_.hProcess == nullptr ||
         WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

void Process::WaitIdle() {
  if (info_.hProcess != nullptr) WaitForInputIdle(info_.hProcess, 10000);
}

// Example: a base of 40 characters and a length of 300 gives two 100-character folders (141, then
// 242 characters), then "\\" and 57 'v' characters. The last name is never created.
std::wstring DeepFolder(const ScratchDir& base, size_t length) {
  std::wstring folder = platform::win32::WidePath(base.Utf8Path());
  folder.pop_back();  // the final backslash
  while (folder.size() + 112 < length) {
    folder += L"\\" + std::wstring(100, L'd');
    CreateDirectoryW(platform::win32::VerbatimPath(folder).c_str(), nullptr);
  }
  folder += L"\\";
  folder += std::wstring(length - folder.size(), L'v');
  return folder;
}

namespace {

std::wstring WithoutFinalBackslash(std::wstring path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  // The verbatim form lets MoveFileW take paths longer than MAX_PATH.
  return platform::win32::VerbatimPath(path);
}

}  // namespace

MovedFolder::MovedFolder(std::wstring from, std::wstring to)
    : from_(WithoutFinalBackslash(std::move(from))), to_(WithoutFinalBackslash(std::move(to))) {
  moved_ = MoveFileW(from_.c_str(), to_.c_str()) != 0;
}

void MovedFolder::MoveBack() {
  // moved_ stays true only if the move back fails, so the destructor tries again. After a success,
  // later calls do nothing.
  if (moved_) moved_ = MoveFileW(to_.c_str(), from_.c_str()) == 0;
}

namespace {

struct WindowSearch {
  DWORD pid;
  std::string title;
  std::vector<HWND> found;
};

// Titles are read up to 255 characters. Returning TRUE keeps the enumeration going, so every match
// is collected.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  if (pid == search->pid && search->title == title) search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> WindowsOf(DWORD pid, const std::string& title) {
  WindowSearch search{pid, title, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string UserShortDate() {
  char buffer[256] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, sizeof buffer);
  return buffer;
}

void SetUserShortDate(const std::string& format) {
  SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, format.c_str());
}

std::string StoredShortDate() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return std::string();
  }
  char buffer[256] = {};
  // One byte is held back so that the zeroed last byte ends the text even when the stored value
  // has no terminator.
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  LONG result =
      RegQueryValueExA(key, "sShortDate", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A missing key or value gives an empty string.
  return result == ERROR_SUCCESS ? std::string(buffer) : std::string();
}

// The format is read at construction and written back at destruction, whatever the test set in
// between.
SavedShortDate::SavedShortDate() : saved_(UserShortDate()) {}
SavedShortDate::~SavedShortDate() { SetUserShortDate(saved_); }

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);) {
    // Dropping the '\r' makes CRLF files give the same lines as LF files. A last line without an
    // end is kept, and a final line end adds no empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace win_test
