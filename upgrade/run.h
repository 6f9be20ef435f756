// The upgrade run: the body of Timer2Timer. Each tick first evaluates the entry gate;
// the first tick whose gate opens switches Timer2 off and performs the whole run at once:
// the executable swap, the steps in their fixed order, and FinishRun.
//
// Three points can end the run early: the news gate of the settings files step and the
// probes of the backup and order database steps (HaltRun). A failure outside every guard
// leaves the tick at that point; the timer reports it, and the run is over with both
// timers off and SkipLaunch unchanged.
#ifndef VANDREL_UPGRADE_RUN_H_
#define VANDREL_UPGRADE_RUN_H_

#include <functional>

#include "platform/files.h"
#include "platform/timer.h"
#include "platform/user_locale.h"
#include "upgrade/runner.h"

namespace upgrade {

// The run's settings of this build, with the start-up override: the environment variable
// VANDREL_BACKUP_PASSWORD, when set, replaces the build's backup password.
RunSettings LoadRunSettings();

// The operations of the run, in the order it calls them. The run calls them through this
// table so that tests can drive the frame with fakes.
struct RunSteps {
  std::function<void(const Run&)> FixTemplateCatalogue;
  std::function<bool(const Run&)> UpgradeSettingsFiles;  // false: the news gate stopped
  std::function<bool(const Run&)> ProbeOrderSaddr;
  std::function<void(const Run&)> NormaliseDateFormats;
  std::function<bool(const Run&, bool order_has_saddr)> UpgradeBackupDatabase;  // false: halted
  std::function<bool(const Run&)> UpgradeOrderSchema;                           // false: halted
  std::function<void(const Run&)> FixAccountRows;
  std::function<void(const Run&)> UpgradeCourierList;
  std::function<void(const Run&)> SyncTemplateCatalogue;
  std::function<void(const Run&)> RefreshPostalCodes;
  std::function<void(const Run&)> TidyOrderHistory;
};

// The real steps; the date format step works on `locale`.
RunSteps DefaultRunSteps(platform::UserLocale& locale);

// How a tick of Timer2 ended.
enum class TickOutcome {
  kGateClosed,  // the old vandex.exe is still there; the next tick tries again
  kFinished,    // every step ran and FinishRun handed over or ended the program
  kStopped,     // the news gate or a probe ended the run early
};

// One tick of Timer2 (Timer2Timer's body). An unguarded failure of a step propagates.
TickOutcome UpgradeTick(const Run& run, platform::TTimer& timer2, platform::FileSystem& files,
                        const RunSteps& steps);

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_RUN_H_
