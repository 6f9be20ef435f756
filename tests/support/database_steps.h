// The first half of the run's database work, driven through the run's own frame
// (upgrade::UpgradeTick with the real steps, in the run's order): the template fix-ups on
// order.dba, the order table probe, the backup database upgrade, the order schema upgrade
// and the account fix-ups. The settings and date format steps between them touch no
// database and do nothing here, nor do the steps after the account fix-ups. Records where
// the run ended.
#ifndef VANDREL_TESTS_SUPPORT_DATABASE_STEPS_H_
#define VANDREL_TESTS_SUPPORT_DATABASE_STEPS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/recording_form.h"
#include "upgrade/runner.h"

namespace test_support {

enum class Ended {
  kFinished,     // every step ran to its end
  kBackupProbe,  // the backup database probe halted the run
  kOrderProbe,   // the order schema probe halted the run
  kFailure,      // a failure outside any guard left the run
};

struct StepsOutcome {
  Ended ended = Ended::kFinished;
  std::string failed_step;  // the step a failure left, with kFailure
  std::string failure;      // its message
  int32_t skip_launch = 0;
  // What the steps asked of the form; the run's own end (FinishRun) after the last step is
  // left out.
  RecordingForm form;
  bool order_has_saddr = false;
};

// Runs the steps on the installation in `app_dir` (which holds no vandex.exe, so the run's
// gate is open). The components are released before this returns, so the caller may open
// the databases at once.
StepsOutcome RunDatabaseSteps(const std::string& app_dir, const std::string& start_param,
                              const std::optional<upgrade::RunSettings>& settings = {});

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_DATABASE_STEPS_H_
