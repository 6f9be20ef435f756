// Helpers of the Windows tests: a scratch directory, whole-file reads and writes, the
// built programs, processes started with a working directory and waited for, and the
// user's short date format saved and put back around a test.
#ifndef VANDREL_TESTS_WINDOWS_WIN_TEST_UTIL_H_
#define VANDREL_TESTS_WINDOWS_WIN_TEST_UTIL_H_

#include <string>
#include <vector>

#include "platform/win32/win32_api.h"

namespace win_test {

// A fresh directory under the temporary folder, removed with its contents afterwards. Its
// name may end in `utf8_suffix`, which may hold Chinese characters: path() is then the
// ANSI (CP936) form for the ...A functions and the C library (empty when the ANSI code
// page has no form for it), Utf8Path() the form the program's own layers take.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& utf8_suffix = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // The directory, ending in a backslash.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  const std::string& Utf8Path() const { return utf8_path_; }
  std::string Utf8File(const std::string& name) const { return utf8_path_ + name; }

 private:
  std::string path_;
  std::string utf8_path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);

// The directory of the built programs (the directory of this test program), ending in a
// backslash.
std::string BinDir();

// A started process; the destructor ends it if it still runs.
class Process {
 public:
  // Starts `program` with the command line `arguments` in `directory`.
  Process(const std::string& program, const std::string& arguments, const std::string& directory);
  // The same through the wide function, for names of any characters and length.
  Process(const std::wstring& program, const std::wstring& arguments,
          const std::wstring& directory);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool Started() const { return info_.hProcess != nullptr; }
  DWORD Id() const { return info_.dwProcessId; }
  // Waits up to `milliseconds` for the process to end; true when it ended.
  bool Wait(DWORD milliseconds);
  bool Running() { return !Wait(0); }
  // Waits until the process is idle in its message loop (its windows exist).
  void WaitIdle();

 private:
  PROCESS_INFORMATION info_{};
};

// The top-level windows of process `pid` whose title is `title`.
std::vector<HWND> WindowsOf(DWORD pid, const std::string& title);

// Makes, under `base`, nested folders such that the last one's path (without a final
// backslash) has `length` characters; returns that path, which does not exist yet.
std::wstring DeepFolder(const ScratchDir& base, size_t length);

// Renames the folder `from` to `to` (any length) and back when destroyed or asked.
class MovedFolder {
 public:
  MovedFolder(std::wstring from, std::wstring to);
  ~MovedFolder() { MoveBack(); }
  MovedFolder(const MovedFolder&) = delete;
  MovedFolder& operator=(const MovedFolder&) = delete;
  bool Moved() const { return moved_; }
  void MoveBack();

 private:
  std::wstring from_;
  std::wstring to_;
  bool moved_ = false;
};

// Polls `condition` every 50 ms for up to `milliseconds`; returns its last answer.
template <typename Condition>
bool WaitFor(Condition condition, DWORD milliseconds) {
  for (DWORD waited = 0;; waited += 50) {
    if (condition()) return true;
    if (waited >= milliseconds) return false;
    Sleep(50);
  }
}

// Saves the user's short date format and puts it back when destroyed.
class SavedShortDate {
 public:
  SavedShortDate();
  ~SavedShortDate();
  SavedShortDate(const SavedShortDate&) = delete;
  SavedShortDate& operator=(const SavedShortDate&) = delete;

 private:
  std::string saved_;
};

// The user's short date format as the locale functions give it (no buffer limit).
std::string UserShortDate();
void SetUserShortDate(const std::string& format);
// The short date format as stored in the user's regional settings in the registry, where
// another process's change shows at once (this process's locale functions may keep the
// value they read first).
std::string StoredShortDate();

// The lines of a text file, without line ends.
std::vector<std::string> Lines(const std::string& path);

}  // namespace win_test

#endif  // VANDREL_TESTS_WINDOWS_WIN_TEST_UTIL_H_
