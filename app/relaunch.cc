// The relaunch controller's two branches. Each swap is a FileSystem::RenameFile, which puts
// the file's data and then its new name on the disk before it returns, so every swap a tick
// makes is durable before the main application is started in that tick or a later one.
#include "app/relaunch.h"

#include "app/find_window.h"
#include "platform/trace.h"
#include "settings/start_modes.h"

namespace app {

namespace {

// "relaunch tick <n>: <what>" in the run trace.
void TraceTick(const upgrade::ProcessState& s, const std::string& what) {
  if (platform::Tracing()) {
    platform::RunTrace().Event("relaunch tick " + std::to_string(s.RelaunchTicks) + ": " + what);
  }
}

const char* Result(bool done) { return done ? "done" : "failed"; }

void WatchdogTick(const RelaunchContext& c) {
  if (FindTopLevelWindow(*c.backends.windows, kMainWindowTitle, kTitleCapacity) != 0) {
    platform::TraceRepeatedEvent("watchdog: the window \"Vandrel\" is still there");
    return;
  }
  c.Timer1.SetEnabled(false);
  // The bare name: resolved against the current directory and the search path, never
  // against AppDir, which watchdog mode does not know.
  const bool started = c.backends.shell->ShellExecuteOpen("vandex.exe", "-h", "");
  platform::TraceEvent(started ? "watchdog: vandex.exe -h started"
                               : "watchdog: vandex.exe -h not started");
  c.form.Close();
}

void PostUpgradeTick(const RelaunchContext& c) {
  upgrade::ProcessState& s = c.state;
  const std::string main_exe = s.AppDir + "vandex.exe";
  const std::string print_dll = s.AppDir + "print.dll";

  s.RelaunchTicks += 1;
  if (s.RelaunchTicks >= kPrintFallbackTick && !c.backends.files->FileExists(print_dll)) {
    const bool renamed = c.backends.files->RenameFile(s.AppDir + "printold.dll", print_dll);
    TraceTick(s, std::string("rename printold.dll to print.dll: ") + Result(renamed));
  }
  if (!c.backends.files->FileExists(main_exe)) {
    const bool renamed = c.backends.files->RenameFile(s.AppDir + "vandex.dll", main_exe);
    TraceTick(s, std::string("rename vandex.dll to vandex.exe: ") + Result(renamed));
    return;
  }
  if (!c.backends.files->FileExists(print_dll) || s.RelaunchTicks < kFirstStartTick) {
    platform::TraceRepeatedEvent(s.RelaunchTicks < kFirstStartTick
                                     ? "relaunch: waits, too early to start"
                                     : "relaunch: waits for print.dll");
    return;
  }

  c.Timer1.SetEnabled(false);
  const std::string new_notice = s.AppDir + "noticet.ini";
  if (c.backends.files->FileExists(new_notice)) {
    const std::string notice = s.AppDir + "notice.ini";
    const bool deleted = c.backends.files->DeleteFile(notice);
    const bool renamed = c.backends.files->RenameFile(new_notice, notice);
    TraceTick(s, std::string("delete notice.ini: ") + Result(deleted) +
                     ", rename noticet.ini to notice.ini: " + Result(renamed));
  }
  if (s.SkipLaunch == 0) {
    const bool started = c.backends.shell->ShellExecuteOpen(main_exe, "", s.AppDir);
    TraceTick(s,
              "start " + main_exe + " in " + s.AppDir + (started ? ": started" : ": not started"));
  } else {
    TraceTick(s, "SkipLaunch is set: nothing is started");
  }
  c.form.Close();
}

}  // namespace

void RelaunchTick(const RelaunchContext& context) {
  if (context.state.StartParam == start_mode::kWatchdog) {
    WatchdogTick(context);
  } else {
    PostUpgradeTick(context);
  }
}

}  // namespace app
