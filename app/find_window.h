// The search for a top-level window by its exact title.
#ifndef VANDREL_APP_FIND_WINDOW_H_
#define VANDREL_APP_FIND_WINDOW_H_

#include <string>

#include "platform/windows.h"

namespace app {

// The title of the main application's window, and the buffer its title is read into.
inline constexpr char kMainWindowTitle[] = "Vandrel";
inline constexpr int kTitleCapacity = 30;

// Walks the top-level windows from the top of the Z order down and returns the first whose
// title, read into a buffer of `capacity` bytes, equals `title` byte for byte; 0 when none
// does. A window whose title is empty or cannot be read is passed over; a title longer
// than capacity - 1 bytes is cut and so never equals a shorter `title`.
// REQUIRES: capacity >= 1.
platform::HWND FindTopLevelWindow(platform::WindowSystem& windows, const std::string& title,
                                  int capacity);

}  // namespace app

#endif  // VANDREL_APP_FIND_WINDOW_H_
