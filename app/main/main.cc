// The updater's process entry: initialise the application object, set its title, create
// Form1 (whose creation chooses the start-up mode) and run the message loop. The process
// always ends with exit code 0.
#include <cstdlib>
#include <exception>
#include <string>

#include "app/unit1.h"
#include "platform/application.h"
#include "platform/environment.h"
#include "platform/trace.h"
#include "upgrade/process_state.h"
#include "upgrade/run.h"

namespace {

#ifdef VANDREL_TEST_TIMER_HOOK
// The test build only (update_test_build): VANDREL_TIMER_INTERVAL_MS replaces the 300 ms
// of both timers, so end-to-end tests need not wait 11 seconds for the 36th tick. The
// shipped program takes no timing from its environment.
unsigned TimerInterval() {
  const char* text = std::getenv("VANDREL_TIMER_INTERVAL_MS");
  if (text == nullptr || *text == '\0') return app::kTimerInterval;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 60000) return app::kTimerInterval;
  return static_cast<unsigned>(value);
}
#else
unsigned TimerInterval() { return app::kTimerInterval; }
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string argument = argc > 1 ? argv[1] : "";
  // The opt-in run trace (VANDREL_TRACE); no text it writes holds the backup password.
  platform::ProtectProcessMemory();
  platform::StartRunTrace(argument, VANDREL_VERSION);
  platform::TApplication application;
  upgrade::ProcessState state;
  try {
    application.Initialize();
    application.Title = "Tolmaris";
    app::FormEnvironment environment;
    environment.first_argument = argument;
    // The password goes to the engine's key derivation only: no text the trace writes is
    // built from it, so the trace needs nothing starred, and reads the same whatever the
    // password is.
    environment.settings = upgrade::LoadRunSettings();
    environment.timer_interval_ms = TimerInterval();
    app::TForm1 form1(application, state, std::move(environment));
    application.Run();
  } catch (...) {
    application.HandleException(std::current_exception());
  }
  platform::EndRunTrace();
  return 0;
}
