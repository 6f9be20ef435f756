// The relaunch controller: the body of Timer1Timer. Two branches, chosen on every tick by
// StartParam:
//   - watchdog ("2322"): once no window titled "Vandrel" is left, start "vandex.exe -h"
//     by its bare name and close;
//   - post-upgrade (any other value): finish the file swaps the release needs, start the
//     main application from AppDir unless the run set SkipLaunch, and close.
#ifndef VANDREL_APP_RELAUNCH_H_
#define VANDREL_APP_RELAUNCH_H_

#include "app/backends.h"
#include "platform/form.h"
#include "platform/timer.h"
#include "upgrade/process_state.h"

namespace app {

// From this tick on a still missing print.dll is restored from printold.dll.
inline constexpr int kPrintFallbackTick = 36;
// The first tick on which the main application may be started.
inline constexpr int kFirstStartTick = 4;

struct RelaunchContext {
  upgrade::ProcessState& state;
  const Backends& backends;  // the form's
  platform::TTimer& Timer1;
  platform::TForm& form;  // closed at the end; it is the main form, so the program ends
};

// One tick of Timer1. No result of a rename, delete or start is examined: the next tick's
// look at the files decides.
void RelaunchTick(const RelaunchContext& context);

}  // namespace app

#endif  // VANDREL_APP_RELAUNCH_H_
