// FindTopLevelWindow: the Z-order walk with a fixed-size title buffer.
#include "app/find_window.h"

#include <cstring>
#include <vector>

namespace app {

platform::HWND FindTopLevelWindow(platform::WindowSystem& windows, const std::string& title,
                                  int capacity) {
  // Zero-filled once and reused for every window; only the `length` bytes each read reports are
  // compared, so what a longer earlier title left behind does not matter.
  std::vector<char> buffer(static_cast<size_t>(capacity), '\0');
  for (platform::HWND window = windows.FirstTopLevelWindow(); window != 0;
       window = windows.NextWindow(window)) {
    int length = windows.GetWindowText(window, buffer.data(), capacity);
    if (length <= 0) continue;
    // Lengths first, so memcmp never reads past the bytes just read.
    if (static_cast<size_t>(length) == title.size() &&
        std::memcmp(buffer.data(), title.data(), title.size()) == 0) {
      return window;
    }
  }
  return 0;
}

}  // namespace app
