// The window system as far as the updater uses it: the walk over top-level windows from
// the top of the Z order down, reading a window's title into a byte buffer, posting the
// quit message, the extended style of a window, and the standard error box.
//
// The Windows backend calls GetWindow, GetWindowTextA, PostMessageA and SetWindowLongA.
// The headless Linux backend has no windows at all: the walk finds nothing, and the error
// box is a line on standard error after which the program cannot go on.
#ifndef VANDREL_PLATFORM_WINDOWS_H_
#define VANDREL_PLATFORM_WINDOWS_H_

#include <cstdint>
#include <string>

namespace platform {

// A window handle; 0 is no window.
using HWND = std::uintptr_t;

// The tool-window extended style: a window with it has no taskbar button.
constexpr int32_t WS_EX_TOOLWINDOW = 0x80;

class WindowSystem {
 public:
  WindowSystem() = default;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
  virtual ~WindowSystem() = default;

  // The top-level window at the top of the Z order; 0 when there is none.
  virtual HWND FirstTopLevelWindow() = 0;
  // The next top-level window below `window` (GW_HWNDNEXT); 0 after the last one.
  virtual HWND NextWindow(HWND window) = 0;

  // Copies the title of `window` into `buffer`, as GetWindowTextA does: at most
  // capacity - 1 bytes and a terminating zero. Returns the number of bytes copied; 0 when
  // the title is empty or cannot be read. REQUIRES: capacity >= 1.
  virtual int GetWindowText(HWND window, char* buffer, int capacity) = 0;

  // Posts WM_QUIT (wParam 0, lParam 0) to `window` without waiting for an answer.
  virtual void PostQuitMessage(HWND window) = 0;

  // Replaces every extended style bit of `window` by `style`.
  virtual void SetExStyle(HWND window, int32_t style) = 0;

  // The application's own top-level window, the one that owns the taskbar button.
  virtual HWND ApplicationWindow() = 0;

  // Shows the standard error box with `caption` and `message`. Returns whether the program
  // can go on afterwards; false on a backend without windows, where the message goes to
  // standard error as "<caption>: <message>".
  virtual bool ShowErrorBox(const std::string& caption, const std::string& message) = 0;
};

// The backend's implementation for this process.
WindowSystem& DefaultWindowSystem();

}  // namespace platform

#endif  // VANDREL_PLATFORM_WINDOWS_H_
