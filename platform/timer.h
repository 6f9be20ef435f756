// A timer in the class library's manner: switched on and off through Enabled, ticking every
// Interval milliseconds while on, its OnTimer handler called by the application's message
// loop on the one GUI thread. A failure that escapes the handler is reported by the
// application (TApplication::HandleException); the timer's Enabled state is left as the
// handler left it.
#ifndef VANDREL_PLATFORM_TIMER_H_
#define VANDREL_PLATFORM_TIMER_H_

#include <chrono>
#include <functional>

namespace platform {

class TApplication;

class TTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Registers the timer with `application`, whose message loop drives it. Off at creation,
  // with the class library's default interval of 1000 ms.
  explicit TTimer(TApplication& application);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  // Switching the timer on starts a fresh interval: the first tick comes Interval ms later.
  void SetEnabled(bool enabled);

  unsigned Interval() const { return interval_ms_; }
  // A new interval restarts the count when the timer is on. An interval of 0 stops ticks.
  void SetInterval(unsigned milliseconds);

  std::function<void()> OnTimer;

  // For the message loop: whether the timer will tick, and when.
  bool Armed() const { return enabled_ && interval_ms_ > 0 && OnTimer != nullptr; }
  Clock::time_point Due() const { return due_; }
  // Called by the message loop when the tick is due: schedules the next tick, then calls
  // OnTimer. Failures escape to the caller, which reports them.
  void Tick();

 private:
  void Restart();

  TApplication& application_;
  bool enabled_ = false;
  unsigned interval_ms_ = 1000;
  Clock::time_point due_{};
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_TIMER_H_
