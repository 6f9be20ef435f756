// Fakes of the platform for the updater's tests: a window list, a recording shell, a clock
// that never waits, and a file system that refuses to delete chosen files (as Windows does
// while a program runs from them).
#ifndef VANDREL_TESTS_SUPPORT_PLATFORM_FAKES_H_
#define VANDREL_TESTS_SUPPORT_PLATFORM_FAKES_H_

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/windows.h"

namespace test_support {

// Top-level windows in Z order, top first. A title of nullptr cannot be read.
class FakeWindows : public platform::WindowSystem {
 public:
  struct Window {
    platform::HWND handle;
    const char* title;
  };

  std::vector<Window> windows;
  std::vector<platform::HWND> quit_posted;
  std::vector<std::pair<platform::HWND, int32_t>> ex_styles;
  std::vector<std::string> error_boxes;  // "<caption>: <message>"
  bool can_go_on_after_error = false;

  platform::HWND FirstTopLevelWindow() override {
    return windows.empty() ? 0 : windows.front().handle;
  }
  platform::HWND NextWindow(platform::HWND window) override {
    for (size_t i = 0; i + 1 < windows.size(); ++i) {
      if (windows[i].handle == window) return windows[i + 1].handle;
    }
    return 0;
  }
  int GetWindowText(platform::HWND window, char* buffer, int capacity) override {
    buffer[0] = '\0';
    for (const Window& w : windows) {
      if (w.handle != window || w.title == nullptr) continue;
      int length = std::min<int>(static_cast<int>(std::strlen(w.title)), capacity - 1);
      std::memcpy(buffer, w.title, static_cast<size_t>(length));
      buffer[length] = '\0';
      return length;
    }
    return 0;
  }
  void PostQuitMessage(platform::HWND window) override { quit_posted.push_back(window); }
  void SetExStyle(platform::HWND window, int32_t style) override {
    ex_styles.emplace_back(window, style);
  }
  platform::HWND ApplicationWindow() override { return 4242; }
  bool ShowErrorBox(const std::string& caption, const std::string& message) override {
    error_boxes.push_back(caption + ": " + message);
    return can_go_on_after_error;
  }
};

class RecordingShell : public platform::Shell {
 public:
  struct Start {
    std::string file, parameters, directory;
    bool operator==(const Start&) const = default;
  };
  std::vector<Start> starts;

  bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                        const std::string& directory) override {
    starts.push_back({file, parameters, directory});
    return true;
  }
};

// Time moves only when the message loop waits, and then at once.
class FakeClock : public platform::Clock {
 public:
  platform::TTimer::Clock::time_point now{};
  platform::TTimer::Clock::time_point Now() override { return now; }
  void SleepUntil(platform::TTimer::Clock::time_point when) override {
    if (when > now) now = when;
  }
  long long ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  }
};

// The real files, except that a path in `locked` is in use: deleting it fails, as deleting
// the executable of a running program does.
class LockingFiles : public platform::FileSystem {
 public:
  std::set<std::string> locked;
  int delete_attempts = 0;
  int in_use_checks = 0;

  bool FileExists(const std::string& path) override { return real().FileExists(path); }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return real().RenameFile(from, to);
  }
  bool DeleteFile(const std::string& path) override {
    ++delete_attempts;
    if (locked.count(path) != 0) return false;
    return real().DeleteFile(path);
  }
  bool CopyFile(const std::string& from, const std::string& to, bool fail_if_exists) override {
    return real().CopyFile(from, to, fail_if_exists);
  }
  bool FileInUse(const std::string& path) override {
    ++in_use_checks;
    return locked.count(path) != 0 && real().FileExists(path);
  }
  std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) override {
    return real().LastWriteTime(path);
  }

 private:
  static platform::FileSystem& real() { return platform::DefaultFileSystem(); }
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_PLATFORM_FAKES_H_
