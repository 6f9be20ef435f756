// The process-wide values of the updater, the one state that the form, the upgrade run and
// the relaunch controller share: made before the form, living until the process ends,
// touched only on the GUI thread.
#ifndef VANDREL_UPGRADE_PROCESS_STATE_H_
#define VANDREL_UPGRADE_PROCESS_STATE_H_

#include <cstdint>
#include <string>

namespace upgrade {

struct ProcessState {
  // The first command-line argument, or empty; compared whole and case-sensitively with
  // the start modes (settings/start_modes.h).
  std::string StartParam;
  // The directory of the updater's executable, ending in the separator; set in upgrade
  // mode only.
  std::string AppDir;
  // Set to 1 only by HaltRun: the relaunch controller then starts nothing.
  int32_t SkipLaunch = 0;
  // Post-upgrade ticks of Timer1 so far; never reset.
  int32_t RelaunchTicks = 0;
};

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_PROCESS_STATE_H_
