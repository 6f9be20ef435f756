// TForm1: the form resource's properties, the choice of start-up mode, and the two timer
// handlers that hand over to the upgrade run and the relaunch controller.
#include "app/unit1.h"

#include "app/find_window.h"
#include "app/relaunch.h"
#include "engine/value.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/trace.h"
#include "settings/start_modes.h"

namespace app {

TForm1::TForm1(platform::TApplication& application, upgrade::ProcessState& state,
               FormEnvironment environment)
    : platform::TForm(application),
      Timer1(application),
      Timer2(application),
      state_(state),
      env_(std::move(environment)) {
  if (!env_.steps) env_.steps = upgrade::DefaultRunSteps(platform::DefaultUserLocale());

  // The form resource.
  BorderStyle = platform::TFormBorderStyle::bsNone;
  BorderIcons = 0;
  SetClientSize(267, 38);
  Left = 718;
  Top = 232;
  Position = platform::TPosition::poScreenCenter;
  Color = 14929343;  // red 191, green 205, blue 227
  Font = platform::TFont{"MS Sans Serif", -11, platform::TFontCharset::DEFAULT_CHARSET,
                         platform::clWindowText};
  Caption = "";

  Label1.Left = 104;
  Label1.Top = 13;
  Label1.Width = 86;
  Label1.Height = 13;
  Label1.Caption = "程序更新中...";
  Label1.ParentFont = false;
  Label1.Font =
      platform::TFont{"宋体", -13, platform::TFontCharset::DEFAULT_CHARSET, platform::clWindowText};
  Labels.push_back(&Label1);

  Image2.Left = 54;
  Image2.Top = 21;
  Image2.Width = 24;
  Image2.Height = 17;
  Image2.PictureWidth = 16;
  Image2.PictureHeight = 16;
  Image2.PictureColors = 16;
  Image2.Visible = false;

  Timer1.SetEnabled(false);
  Timer1.SetInterval(env_.timer_interval_ms);
  Timer1.OnTimer = [this] { Timer1Timer(); };
  Timer2.SetEnabled(false);
  Timer2.SetInterval(env_.timer_interval_ms);
  Timer2.OnTimer = [this] { Timer2Timer(); };

  // Design-time text and parameter; the run replaces the text before every use.
  ADOQuery1.SQL.Add("select top 1 * from shou");
  ADOQuery1.SetParameter("dat", engine::DateTime{});
  ADOQuery1.OnPostError = [this](platform::TADOQuery& data_set, const std::exception& e,
                                 platform::TDataAction& action) {
    ADOQuery1PostError(data_set, e, action);
  };

  FormCreate();
}

void TForm1::FormCreate() {
  state_.StartParam = env_.first_argument;
  if (state_.StartParam == start_mode::kWatchdog) {
    // Watchdog: no visible area, no taskbar button, and AppDir is never needed.
    SetWidth(0);
    Timer1.SetEnabled(true);
    env_.backends.windows->SetExStyle(env_.backends.windows->ApplicationWindow(),
                                      platform::WS_EX_TOOLWINDOW);
    return;
  }
  // Upgrade: every file the run touches lies in AppDir. Without it every name would be
  // taken relative to the current directory, wherever that is: the updater then asks
  // nothing of the main application, touches nothing and reports the failure.
  const std::string app_dir = platform::ExtractFilePath(env_.executable_path);
  if (app_dir.empty()) {
    throw platform::Exception(
        "The updater cannot find its own directory (its executable's path cannot be read); "
        "nothing was changed.");
  }
  // One updater per directory: a second one started while the first works (the main
  // application may start it twice) ends at once, before it asks anything of the main
  // application or touches a file. Waiting instead would run the whole upgrade a second
  // time after the first: it would shut down the application the first one has just
  // started, and shift the grid columns again.
  directory_lock_ = std::make_unique<platform::DirectoryLock>(app_dir);
  if (!directory_lock_->Held()) {
    platform::TraceEvent("another updater works in " + app_dir +
                         ": this one ends, changing nothing");
    Application().Terminate();
    return;
  }
  // Every file the run reads or writes lies in AppDir, also where a link leads.
  platform::ConfineFilesTo(app_dir);
  // Ask the main application to quit, then wait at the run's gate for its executable to
  // become deletable rather than for an answer.
  platform::HWND window =
      FindTopLevelWindow(*env_.backends.windows, kMainWindowTitle, kTitleCapacity);
  if (window != 0) env_.backends.windows->PostQuitMessage(window);
  state_.AppDir = app_dir;
  Timer2.SetEnabled(true);
}

void TForm1::Timer1Timer() { RelaunchTick(RelaunchContext{state_, env_.backends, Timer1, *this}); }

void TForm1::Timer2Timer() {
  const upgrade::Run run{ADOQuery1, ADOQuery2, ADOTable1, state_, *this, env_.settings};
  upgrade::UpgradeTick(run, Timer2, *env_.backends.files, *env_.steps);
}

void TForm1::ADOQuery1PostError(platform::TADOQuery&, const std::exception& E,
                                platform::TDataAction& Action) {
  if (platform::Tracing()) platform::RunTrace().Event(std::string("post failed: ") + E.what());
  Action = platform::TDataAction::daAbort;
}

}  // namespace app
