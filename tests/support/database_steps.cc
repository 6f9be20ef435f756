// The first half of the database steps through the run's frame.
#include "tests/support/database_steps.h"

#include <exception>
#include <functional>
#include <utility>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/user_locale.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/test_run.h"
#include "upgrade/run.h"

namespace test_support {

namespace {

// `step` under its name: `current` names the step that runs.
template <typename Result, typename... Args>
std::function<Result(Args...)> Named(const char* name, std::string& current,
                                     std::function<Result(Args...)> step) {
  // The step is moved into the wrapper and `current` is held by reference, so the string must
  // outlive every call. The name is set before the step runs, so a step that throws leaves
  // `current` naming itself.
  return [name, &current, step = std::move(step)](Args... args) {
    current = name;
    return step(args...);
  };
}

}  // namespace

StepsOutcome RunDatabaseSteps(const std::string& app_dir, const std::string& start_param,
                              const std::optional<upgrade::RunSettings>& settings) {
  StepsOutcome outcome;
  FakeWindows windows;
  FakeClock clock;
  platform::TApplication application(windows, clock);
  platform::TTimer timer2(application);
  timer2.SetEnabled(true);
  TestRun test(app_dir, start_param);
  // Without `settings`, the run keeps the settings TestRun gives it.
  if (settings) test.settings = *settings;

  std::string step;
  // The real steps are built from the user's locale and then replaced one by one. Named keeps the
  // real database steps and records which ran last. The settings, date format and later steps
  // become stubs that do nothing, and UpgradeSettingsFiles just reports success.
  upgrade::RunSteps steps = upgrade::DefaultRunSteps(platform::DefaultUserLocale());
  steps.FixTemplateCatalogue =
      Named("FixTemplateCatalogue", step, std::move(steps.FixTemplateCatalogue));
  steps.UpgradeSettingsFiles = [](const upgrade::Run&) { return true; };
  steps.ProbeOrderSaddr = Named("ProbeOrderSaddr", step, std::move(steps.ProbeOrderSaddr));
  steps.NormaliseDateFormats = [](const upgrade::Run&) {};
  // Written out rather than through Named so it can also keep the flag the run hands this step,
  // for tests to check.
  steps.UpgradeBackupDatabase = [&step, &outcome, real = std::move(steps.UpgradeBackupDatabase)](
                                    const upgrade::Run& run, bool order_has_saddr) {
    step = "UpgradeBackupDatabase";
    outcome.order_has_saddr = order_has_saddr;
    return real(run, order_has_saddr);
  };
  steps.UpgradeOrderSchema = Named("UpgradeOrderSchema", step, std::move(steps.UpgradeOrderSchema));
  steps.FixAccountRows = Named("FixAccountRows", step, std::move(steps.FixAccountRows));
  steps.UpgradeCourierList = [](const upgrade::Run&) {};
  steps.SyncTemplateCatalogue = [](const upgrade::Run&) {};
  steps.RefreshPostalCodes = [](const upgrade::Run&) {};
  // The last step: the form as the steps left it, before the run's end.
  steps.TidyOrderHistory = [&](const upgrade::Run&) { outcome.form = test.form; };

  try {
    switch (upgrade::UpgradeTick(test.run(), timer2, platform::DefaultFileSystem(), steps)) {
      case upgrade::TickOutcome::kFinished:
        outcome.ended = Ended::kFinished;
        break;
      case upgrade::TickOutcome::kStopped:
        // Only a stop whose last named step is UpgradeOrderSchema counts as the order probe. A
        // stop during any other step counts as the backup probe.
        outcome.ended = step == "UpgradeOrderSchema" ? Ended::kOrderProbe : Ended::kBackupProbe;
        outcome.form = test.form;
        break;
      case upgrade::TickOutcome::kGateClosed:
        outcome.ended = Ended::kFailure;
        outcome.failure = "the run's gate stayed closed: " + app_dir + " holds vandex.exe";
        break;
    }
  } catch (const std::exception& e) {
    // The stubs never set `step`, so a failure is reported under the last wrapped step that
    // started. The form is kept as far as the steps got.
    outcome.ended = Ended::kFailure;
    outcome.failed_step = step;
    outcome.failure = e.what();
    outcome.form = test.form;
  }
  // Read on every path, failures included.
  outcome.skip_launch = test.state.SkipLaunch;
  return outcome;
}

}  // namespace test_support
