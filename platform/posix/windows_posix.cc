// The headless window system of the Linux backend: there are no windows to find or to
// post to, nothing is drawn, and the error box is a line on standard error after which
// nothing more can happen.
#include <cstdio>
#include <map>

#include "platform/windows.h"

namespace platform {

namespace {

constexpr HWND kApplicationWindow = 1;

class HeadlessWindowSystem : public WindowSystem {
 public:
  HWND FirstTopLevelWindow() override { return 0; }
  HWND NextWindow(HWND) override { return 0; }

  int GetWindowText(HWND, char* buffer, int capacity) override {
    if (capacity > 0) buffer[0] = '\0';
    return 0;
  }

  void PostQuitMessage(HWND) override {}

  void SetExStyle(HWND window, int32_t style) override { ex_styles_[window] = style; }

  HWND ApplicationWindow() override { return kApplicationWindow; }

  bool ShowErrorBox(const std::string& caption, const std::string& message) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    std::fflush(stderr);
    return false;
  }

 private:
  std::map<HWND, int32_t> ex_styles_;
};

}  // namespace

WindowSystem& DefaultWindowSystem() {
  static HeadlessWindowSystem windows;
  return windows;
}

}  // namespace platform
