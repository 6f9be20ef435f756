// Runs the first half of the upgrade run's database work the way the run orders it: the
// template fix-ups on order.dba, the order table probe, the backup database upgrade, the
// order schema upgrade and the account fix-ups. (The settings and date format steps that
// the run puts between them touch no database.) Records where the run ended.
#ifndef VANDREL_TESTS_UPGRADE_DATABASE_STEPS_I_H_
#define VANDREL_TESTS_UPGRADE_DATABASE_STEPS_I_H_

#include <exception>
#include <optional>
#include <string>

#include "tests/support/recording_form.h"
#include "tests/support/test_run.h"
#include "upgrade/steps.h"

namespace database_steps_i {

enum class Ended {
  kFinished,     // every step ran to its end
  kBackupProbe,  // the backup database probe halted the run
  kOrderProbe,   // the order schema probe halted the run
  kFailure,      // a failure outside any guard left the run
};

struct Outcome {
  Ended ended = Ended::kFinished;
  std::string failed_step;  // the step a failure left, with kFailure
  std::string failure;      // its message
  int32_t skip_launch = 0;
  test_support::RecordingForm form;
  bool order_has_saddr = false;
};

// Runs the steps on the installation in `app_dir`. The components are released before
// this returns, so the caller may open the databases at once.
inline Outcome RunDatabaseStepsI(const std::string& app_dir, const std::string& start_param,
                                 const std::optional<upgrade::RunSettings>& settings = {}) {
  Outcome outcome;
  test_support::TestRun test(app_dir, start_param);
  if (settings) test.settings = *settings;
  upgrade::Run run = test.run();
  std::string step;
  try {
    step = "FixTemplateCatalogue";
    upgrade::ConnectDatabase(run.ADOQuery1, run, "order.dba");
    upgrade::FixTemplateCatalogue(run);
    step = "ProbeOrderSaddr";
    outcome.order_has_saddr = upgrade::ProbeOrderSaddr(run);
    step = "UpgradeBackupDatabase";
    if (!upgrade::UpgradeBackupDatabase(run, outcome.order_has_saddr)) {
      outcome.ended = Ended::kBackupProbe;
    } else {
      step = "UpgradeOrderSchema";
      if (!upgrade::UpgradeOrderSchema(run)) {
        outcome.ended = Ended::kOrderProbe;
      } else {
        step = "FixAccountRows";
        upgrade::FixAccountRows(run);
      }
    }
  } catch (const std::exception& e) {
    outcome.ended = Ended::kFailure;
    outcome.failed_step = step;
    outcome.failure = e.what();
  }
  outcome.skip_launch = test.SkipLaunch;
  outcome.form = test.form;
  return outcome;
}

}  // namespace database_steps_i

#endif  // VANDREL_TESTS_UPGRADE_DATABASE_STEPS_I_H_
