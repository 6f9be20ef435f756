// The application object on the headless Linux backend: start-up and a message loop that
// only ever sees timer ticks; and the executable's own path.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>

#include "platform/application.h"
#include "platform/user_locale.h"

namespace platform {

// Empty when /proc is not there, or when the path is too long to resolve (readlink then
// fills the whole buffer with the path's beginning) or not absolute.
std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer || buffer[0] != '/') {
    return std::string();
  }
  return std::string(buffer, static_cast<size_t>(length));
}

// The process starts with the user's regional formats, as the reload-on-change option
// would leave them; the date format step of a run replaces them with its own. A write to
// a pipe that nobody reads (a failure report on a closed standard error) fails instead of
// killing the process, whose exit code is always 0; the shell gives the programs it
// starts the default action back.
void TApplication::Initialize() {
  signal(SIGPIPE, SIG_IGN);
  ReloadProcessFormats(DefaultUserLocale());
}

void TApplication::Run() {
  while (!terminated_) {
    if (!ProcessNextTick() && !terminated_) {
      // Nothing is armed and no message can arrive that would arm a timer: the loop waits
      // for ever, as an idle message loop does.
      clock_.SleepUntil(clock_.Now() + std::chrono::hours(1));
    }
  }
}

}  // namespace platform
