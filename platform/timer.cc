// TTimer: the state of one timer; the application's message loop decides when it ticks.
#include "platform/timer.h"

#include "platform/application.h"

namespace platform {

TTimer::TTimer(TApplication& application) : application_(application) {
  application_.AddTimer(this);
}

TTimer::~TTimer() { application_.RemoveTimer(this); }

void TTimer::Restart() {
  due_ = application_.GetClock().Now() + std::chrono::milliseconds(interval_ms_);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (enabled_) Restart();
}

void TTimer::SetInterval(unsigned milliseconds) {
  interval_ms_ = milliseconds;
  if (enabled_) Restart();
}

void TTimer::Tick() {
  // Ticks that fall due while a handler runs are merged into one, as the window system's
  // timer messages are: the next tick comes a whole interval after this one starts.
  Restart();
  if (OnTimer) OnTimer();
}

}  // namespace platform
