// The updater's start modes: its first command-line argument (StartParam), compared whole
// and case-sensitively. Named once, here at the bottom of the layers that read it: the
// form chooses watchdog or upgrade mode, the relaunch controller its branch, the run and
// its runner whether to relaunch, and the settings step's news gate what a stop means.
#ifndef VANDREL_SETTINGS_START_MODES_H_
#define VANDREL_SETTINGS_START_MODES_H_

#include <string_view>

namespace start_mode {

// Watchdog: start the main application again once its window is gone.
inline constexpr std::string_view kWatchdog = "2322";
// Upgrade once the running main application has quit, then start it again.
inline constexpr std::string_view kRelaunch = "9810";
// The same, as a release starts it; the news gate does not stop this mode.
inline constexpr std::string_view kReleaseRelaunch = "9800";
// No argument: upgrade at once, without a relaunch. Any other value: upgrade after
// deleting the old main executable, without a relaunch.

// Whether the run hands over to the relaunch controller at its end.
constexpr bool Relaunches(std::string_view start_param) {
  return start_param == kRelaunch || start_param == kReleaseRelaunch;
}

}  // namespace start_mode

#endif  // VANDREL_SETTINGS_START_MODES_H_
