// The relaunch controller's two branches.
#include "app/relaunch.h"

#include "app/find_window.h"

namespace app {

namespace {

void WatchdogTick(const RelaunchContext& c) {
  if (FindTopLevelWindow(c.windows, kMainWindowTitle, kTitleCapacity) != 0) return;
  c.Timer1.SetEnabled(false);
  // The bare name: resolved against the current directory and the search path, never
  // against AppDir, which watchdog mode does not know.
  c.shell.ShellExecuteOpen("vandex.exe", "-h", "");
  c.form.Close();
}

void PostUpgradeTick(const RelaunchContext& c) {
  ProcessState& s = c.state;
  const std::string main_exe = s.AppDir + "vandex.exe";
  const std::string print_dll = s.AppDir + "print.dll";

  s.RelaunchTicks += 1;
  if (s.RelaunchTicks >= kPrintFallbackTick && !c.files.FileExists(print_dll)) {
    c.files.RenameFile(s.AppDir + "printold.dll", print_dll);
  }
  if (!c.files.FileExists(main_exe)) {
    c.files.RenameFile(s.AppDir + "vandex.dll", main_exe);
    return;
  }
  if (!c.files.FileExists(print_dll) || s.RelaunchTicks < kFirstStartTick) return;

  c.Timer1.SetEnabled(false);
  const std::string new_notice = s.AppDir + "noticet.ini";
  if (c.files.FileExists(new_notice)) {
    const std::string notice = s.AppDir + "notice.ini";
    c.files.DeleteFile(notice);
    c.files.RenameFile(new_notice, notice);
  }
  if (s.SkipLaunch == 0) c.shell.ShellExecuteOpen(main_exe, "", s.AppDir);
  c.form.Close();
}

}  // namespace

void RelaunchTick(const RelaunchContext& context) {
  if (context.state.StartParam == "2322") {
    WatchdogTick(context);
  } else {
    PostUpgradeTick(context);
  }
}

}  // namespace app
