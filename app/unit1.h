// Unit1: the updater's one form, TForm1, with its components in declaration order and the
// handlers that carry the whole program: FormCreate chooses the start-up mode, Timer2Timer
// is the upgrade run, Timer1Timer the relaunch controller and the watchdog.
#ifndef VANDREL_APP_UNIT1_H_
#define VANDREL_APP_UNIT1_H_

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/backends.h"
#include "platform/ado/ado.h"
#include "platform/application.h"
#include "platform/directory_lock.h"
#include "platform/form.h"
#include "platform/form_control.h"
#include "platform/timer.h"
#include "platform/user_locale.h"
#include "upgrade/run.h"

namespace app {

// Interval of both timers, as the form resource sets it.
inline constexpr unsigned kTimerInterval = 300;

// What the form works with besides the application object. The defaults are the
// backend's; tests replace any of them.
struct FormEnvironment {
  // The first command-line argument, or empty when there is none.
  std::string first_argument;
  Backends backends;
  upgrade::RunSettings settings;
  // The run's steps; the real ones over the user's locale when none are given.
  std::optional<upgrade::RunSteps> steps;
  // Both timers' interval. Only tests change it (see main.cc).
  unsigned timer_interval_ms = kTimerInterval;
  // The updater's own file, as the platform reports it (empty when it cannot); AppDir is
  // its directory. Tests give another.
  std::string executable_path = platform::ExecutablePath();
};

class TForm1 : public platform::TForm, public platform::FormControl {
 public:
  // Builds the form with the properties of its resource, then runs FormCreate.
  TForm1(platform::TApplication& application, upgrade::ProcessState& state,
         FormEnvironment environment);

  platform::TTimer Timer1;
  platform::TTimer Timer2;
  platform::TLabel Label1;
  platform::TADOQuery ADOQuery1;
  platform::TADOQuery ADOQuery2;
  platform::TImage Image2;
  platform::TADOTable ADOTable1;

  void Timer1Timer();
  void FormCreate();
  void Timer2Timer();
  // A failed post on ADOQuery1 ends in a silent abort. Timer2 stays off: a second pass of
  // the run would meet the newly installed vandex.exe at its gate and delete it.
  void ADOQuery1PostError(platform::TADOQuery& DataSet, const std::exception& E,
                          platform::TDataAction& Action);

  // What the run may do to the form (platform::FormControl).
  void EnableTimer1() override { Timer1.SetEnabled(true); }
  void CloseForm() override { Close(); }
  void Terminate() override { Application().Terminate(); }

  upgrade::ProcessState& State() { return state_; }

 private:
  upgrade::ProcessState& state_;
  FormEnvironment env_;
  // The lock of AppDir, held from FormCreate to the end of the process (upgrade modes).
  std::unique_ptr<platform::DirectoryLock> directory_lock_;
};

}  // namespace app

#endif  // VANDREL_APP_UNIT1_H_
