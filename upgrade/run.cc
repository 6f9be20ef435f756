// The frame of the upgrade run: the entry gate, the executable swap, the step order with
// each step's go-on or stop, and the end of the run.
#include "upgrade/run.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/trace.h"
#include "settings/steps.h"
#include "upgrade/run_trace.h"
#include "upgrade/steps.h"

namespace upgrade {

RunSettings LoadRunSettings() {
  RunSettings settings;
  settings.backup_password = VANDREL_BACKUP_PASSWORD;
  // Taken out of the environment, so that the programs the run starts never see it; a
  // variable set to the empty text counts as unset.
  if (std::optional<std::string> password =
          platform::TakeEnvironmentVariable("VANDREL_BACKUP_PASSWORD")) {
    settings.backup_password = std::move(*password);
  }
  settings.template_base_url = VANDREL_TEMPLATE_BASE_URL;
  return settings;
}

namespace {

// `step` as the run calls it: it names itself in the run trace, then runs.
template <typename Step>
auto Traced(const char* name, Step step) {
  return [name, step](const Run& run, auto... more) {
    TraceStep(name);
    return step(run, more...);
  };
}

}  // namespace

RunSteps DefaultRunSteps(platform::UserLocale& locale) {
  RunSteps steps;
  steps.FixTemplateCatalogue = Traced("FixTemplateCatalogue", FixTemplateCatalogue);
  steps.UpgradeSettingsFiles = Traced("UpgradeSettingsFiles", [](const Run& run) {
    return settings::UpgradeSettingsFiles(run.state.AppDir, run.state.StartParam, run.form);
  });
  steps.ProbeOrderSaddr = Traced("ProbeOrderSaddr", ProbeOrderSaddr);
  steps.NormaliseDateFormats = Traced(
      "NormaliseDateFormats", [&locale](const Run&) { settings::NormaliseDateFormats(locale); });
  steps.UpgradeBackupDatabase = Traced("UpgradeBackupDatabase", UpgradeBackupDatabase);
  steps.UpgradeOrderSchema = Traced("UpgradeOrderSchema", UpgradeOrderSchema);
  steps.FixAccountRows = Traced("FixAccountRows", FixAccountRows);
  steps.UpgradeCourierList = Traced(
      "UpgradeCourierList", [](const Run& run) { settings::UpgradeCourierList(run.state.AppDir); });
  steps.SyncTemplateCatalogue = Traced("SyncTemplateCatalogue", SyncTemplateCatalogue);
  steps.RefreshPostalCodes = Traced("RefreshPostalCodes", RefreshPostalCodes);
  steps.TidyOrderHistory = Traced("TidyOrderHistory", TidyOrderHistory);
  return steps;
}

namespace {

TickOutcome Tick(const Run& run, platform::TTimer& timer2, platform::FileSystem& files,
                 const RunSteps& steps) {
  const std::string main_exe = run.state.AppDir + "vandex.exe";

  // 1. The gate stays closed while the old main executable exists, unless there is no
  // start argument. While the main application still runs its executable cannot be
  // deleted, so each tick tries once more until it has ended. Without a delivered
  // vandex.dll to take its place (a run started again after an earlier one swapped it in)
  // the installed executable is the one to keep: the gate only waits for it to be free.
  if (!run.state.StartParam.empty() && files.FileExists(main_exe)) {
    if (files.FileExists(run.state.AppDir + "vandex.dll")) {
      const bool deleted = files.DeleteFile(main_exe);
      platform::TraceRepeatedEvent(deleted ? "gate closed: vandex.exe deleted"
                                           : "gate closed: vandex.exe cannot be deleted");
      return TickOutcome::kGateClosed;
    }
    if (files.FileInUse(main_exe)) {
      platform::TraceRepeatedEvent("gate closed: vandex.exe in use, no vandex.dll waits");
      return TickOutcome::kGateClosed;
    }
  }
  platform::TraceEvent(run.state.StartParam.empty() ? "gate open: no argument"
                       : files.FileExists(main_exe) ? "gate open: vandex.exe kept, no vandex.dll"
                                                    : "gate open: vandex.exe absent");

  // 2. The run happens once: Timer2 is never switched on again.
  timer2.SetEnabled(false);

  // 3. The delivered executable takes the old one's place. This fails, changing nothing,
  // when vandex.dll is missing or vandex.exe is still there; the relaunch controller tries
  // again when vandex.exe is missing. A rename that is made is on the disk (the file's
  // data, then the folder) before the steps begin: their database changes, and the
  // application started after them, rely on the new executable.
  const bool renamed = files.RenameFile(run.state.AppDir + "vandex.dll", main_exe);
  platform::TraceEvent(renamed ? "rename vandex.dll to vandex.exe: done"
                               : "rename vandex.dll to vandex.exe: failed");

  // 4. The steps, in order. Only the settings files step and the two probes can stop the
  // run; when they do, they have already handed over or ended the program.
  ConnectDatabase(run.ADOQuery1, run, "order.dba");
  steps.FixTemplateCatalogue(run);                                     // 4.1
  if (!steps.UpgradeSettingsFiles(run)) return TickOutcome::kStopped;  // 4.2
  const bool order_has_saddr = steps.ProbeOrderSaddr(run);             // 4.3
  steps.NormaliseDateFormats(run);                                     // 4.4
  if (!steps.UpgradeBackupDatabase(run, order_has_saddr)) {            // 4.5
    return TickOutcome::kStopped;
  }
  if (!steps.UpgradeOrderSchema(run)) return TickOutcome::kStopped;  // 4.6
  steps.FixAccountRows(run);                                         // 4.7
  steps.UpgradeCourierList(run);                                     // 4.8
  steps.SyncTemplateCatalogue(run);                                  // 4.9
  steps.RefreshPostalCodes(run);                                     // 4.10
  steps.TidyOrderHistory(run);                                       // 4.11

  // 5.
  FinishRun(run);
  return TickOutcome::kFinished;
}

}  // namespace

TickOutcome UpgradeTick(const Run& run, platform::TTimer& timer2, platform::FileSystem& files,
                        const RunSteps& steps) {
  try {
    return Tick(run, timer2, files, steps);
  } catch (...) {
    TraceRunEnded();
    throw;
  }
}

}  // namespace upgrade
