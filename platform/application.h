// The application object: the title, the executable's own path, the message loop that
// drives the timers on the one GUI thread, Terminate, and the standard report of a failure
// that escapes an event handler.
//
// The message loop has no messages of its own besides timer ticks: it waits for the
// earliest armed timer, ticks it, and repeats until Terminate is called (directly, or by
// closing the main form). Time comes from a Clock so tests can run the loop without
// waiting.
#ifndef VANDREL_PLATFORM_APPLICATION_H_
#define VANDREL_PLATFORM_APPLICATION_H_

#include <exception>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "platform/windows.h"

namespace platform {

class TForm;

// Where the message loop reads the time and waits.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TTimer::Clock::time_point Now() = 0;
  // Returns at `when` or later.
  virtual void SleepUntil(TTimer::Clock::time_point when) = 0;
};

// The steady clock of the process.
Clock& SystemClock();

class TApplication {
 public:
  explicit TApplication(WindowSystem& windows = DefaultWindowSystem(),
                        Clock& clock = SystemClock());
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // Prepares the GUI thread (on Windows: COM in a single-threaded apartment, which the
  // database components need). Nothing to do on the headless backend.
  void Initialize();

  // The text of the taskbar button and the caption of the error box.
  std::string Title;

  // The full path of this program's executable file.
  std::string ExeName() const;

  // The message loop: runs until Terminated(). When no timer is armed it waits for ever,
  // as a message loop with nothing to do does.
  void Run();

  // Waits for the earliest armed timer and ticks it; a failure that escapes the handler is
  // reported by HandleException. Returns false at once, without waiting, when no timer is
  // armed or the application is terminated.
  bool ProcessNextTick();

  // Asks the message loop to end once the current handler returns.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Reports the failure that escaped an event handler, as the class library does: an
  // EAbort is silent; a platform::Exception shows its message; any other object shows an
  // empty message. The report is the window system's error box with Title as caption; on a
  // backend where nothing can happen after it (headless), the application terminates.
  void HandleException(std::exception_ptr failure);

  // The form that was made first; closing it ends the application.
  TForm* MainForm() const { return main_form_; }
  void AddForm(TForm* form) {
    if (main_form_ == nullptr) main_form_ = form;
  }

  WindowSystem& Windows() { return windows_; }
  Clock& GetClock() { return clock_; }

  // Timers register themselves here (TTimer's constructor and destructor).
  void AddTimer(TTimer* timer);
  void RemoveTimer(TTimer* timer);

 private:
  WindowSystem& windows_;
  Clock& clock_;
  bool terminated_ = false;
  TForm* main_form_ = nullptr;
  std::vector<TTimer*> timers_;
};

// The backend's path of the running executable (GetModuleFileName, /proc/self/exe).
std::string ExecutablePath();

}  // namespace platform

#endif  // VANDREL_PLATFORM_APPLICATION_H_
