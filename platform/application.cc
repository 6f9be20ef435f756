// The application object, the part every backend shares: its timers, the tick of the one
// that falls due first, and the report of a failure that escapes a handler. Each backend
// adds Initialize and Run (its message loop).
#include "platform/application.h"

#include <algorithm>
#include <thread>

#include "platform/exception.h"
#include "platform/form.h"

namespace platform {

namespace {

class SteadyClock : public Clock {
 public:
  TTimer::Clock::time_point Now() override { return TTimer::Clock::now(); }
  void SleepUntil(TTimer::Clock::time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

TApplication::TApplication(WindowSystem& windows, Clock& clock)
    : windows_(windows), clock_(clock) {}

TApplication::~TApplication() = default;

std::string TApplication::ExeName() const { return ExecutablePath(); }

void TApplication::AddTimer(TTimer* timer) { timers_.push_back(timer); }

void TApplication::RemoveTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

bool TApplication::ProcessNextTick() {
  if (terminated_) return false;
  // The earliest armed timer; among equal times the one made first, so Timer1 ticks
  // before Timer2 when both fall due together.
  TTimer* next = nullptr;
  for (TTimer* timer : timers_) {
    if (timer->Armed() && (next == nullptr || timer->Due() < next->Due())) next = timer;
  }
  if (next == nullptr) return false;
  if (clock_.Now() < next->Due()) clock_.SleepUntil(next->Due());
  try {
    next->Tick();
  } catch (...) {
    HandleException(std::current_exception());
  }
  return true;
}

void TApplication::HandleException(std::exception_ptr failure) {
  std::string message;
  try {
    std::rethrow_exception(failure);
  } catch (const EAbort&) {
    return;
  } catch (const Exception& e) {
    message = e.what();
  } catch (...) {
    // An object that is not of the platform's failure class carries no message the
    // report can show.
  }
  if (!windows_.ShowErrorBox(Title, message)) Terminate();
}

}  // namespace platform
