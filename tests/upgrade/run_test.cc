// The upgrade run's frame with fake steps: the gate, the executable swap, the step order,
// the three early stops, FinishRun, and an unguarded failure leaving the tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/run.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::WriteFile;
using upgrade::TickOutcome;

// The order in which a full run calls the fake steps; tests compare fake.calls to the whole list,
// and StopTest compares it to the prefix that ends at the stopping step.
const std::vector<std::string> kAllSteps = {
    "FixTemplateCatalogue",  "UpgradeSettingsFiles", "ProbeOrderSaddr", "NormaliseDateFormats",
    "UpgradeBackupDatabase", "UpgradeOrderSchema",   "FixAccountRows",  "UpgradeCourierList",
    "SyncTemplateCatalogue", "RefreshPostalCodes",   "TidyOrderHistory"};

// Steps that record their calls. `stop_at` makes that step stop the run the way the real
// one does; `fail_at` makes it fail outside any guard.
struct FakeSteps {
  // Each step appends its name before it may throw or stop, so the last entry is always the step
  // that failed or stopped the run.
  std::vector<std::string> calls;
  // Defaults to empty, which equals none of the step names, so by default every step reports that
  // the run goes on.
  std::string stop_at;
  std::string fail_at;
  // The value the fake ProbeOrderSaddr returns; saddr_seen then records what the run passed on to
  // UpgradeBackupDatabase, so a test can check the hand-off.
  bool order_has_saddr = false;
  bool saddr_seen = false;
  // Taken inside FixTemplateCatalogue, so it shows what ADOQuery1 was connected to before any step
  // ran.
  std::string connection_at_first_step;

  // Returns true to let the run go on and false when this step stopped it. The fail check comes
  // before the stop check, so a name set in both throws. A stopped UpgradeSettingsFiles only
  // enables Timer1 or closes the form, while any other stopping step goes through HaltRun;
  // StopCase expects SkipLaunch 1 only for the latter.
  bool Call(const upgrade::Run& run, const std::string& name) {
    calls.push_back(name);
    if (name == fail_at) throw platform::EDatabaseError("Table 'report' not found");
    if (name != stop_at) return true;
    if (name == "UpgradeSettingsFiles") {
      // Only the exact argument "9810" enables Timer1 here; "9800", "" or anything else closes the
      // form instead.
      if (run.state.StartParam == "9810") {
        run.form.EnableTimer1();
      } else {
        run.form.CloseForm();
      }
    } else {
      upgrade::HaltRun(run);
    }
    return false;
  }

  // The lambdas capture this, so the returned table must not outlive this FakeSteps. Only
  // UpgradeSettingsFiles, UpgradeBackupDatabase and UpgradeOrderSchema hand Call's result back to
  // the run. ProbeOrderSaddr returns order_has_saddr instead.
  upgrade::RunSteps Steps() {
    upgrade::RunSteps s;
    s.FixTemplateCatalogue = [this](const upgrade::Run& r) {
      // Read before Call, so the value is kept even when fail_at names this first step.
      connection_at_first_step = r.ADOQuery1.ConnectionString();
      Call(r, "FixTemplateCatalogue");
    };
    s.UpgradeSettingsFiles = [this](const upgrade::Run& r) {
      return Call(r, "UpgradeSettingsFiles");
    };
    s.ProbeOrderSaddr = [this](const upgrade::Run& r) {
      Call(r, "ProbeOrderSaddr");
      return order_has_saddr;
    };
    s.NormaliseDateFormats = [this](const upgrade::Run& r) { Call(r, "NormaliseDateFormats"); };
    s.UpgradeBackupDatabase = [this](const upgrade::Run& r, bool saddr) {
      saddr_seen = saddr;
      return Call(r, "UpgradeBackupDatabase");
    };
    s.UpgradeOrderSchema = [this](const upgrade::Run& r) { return Call(r, "UpgradeOrderSchema"); };
    s.FixAccountRows = [this](const upgrade::Run& r) { Call(r, "FixAccountRows"); };
    s.UpgradeCourierList = [this](const upgrade::Run& r) { Call(r, "UpgradeCourierList"); };
    s.SyncTemplateCatalogue = [this](const upgrade::Run& r) { Call(r, "SyncTemplateCatalogue"); };
    s.RefreshPostalCodes = [this](const upgrade::Run& r) { Call(r, "RefreshPostalCodes"); };
    s.TidyOrderHistory = [this](const upgrade::Run& r) { Call(r, "TidyOrderHistory"); };
    return s;
  }
};

// Members are built in declaration order, not initializer order: dir comes before test so
// dir.path() is ready, and windows and clock come before application, which Timer2 needs.
class RunFrameTest : public testing::Test {
 protected:
  // Timer2 starts enabled, as while the run waits on its gate; the tests check that a finished,
  // stopped or failed tick turns it off.
  RunFrameTest() : application(windows, clock), Timer2(application), test(dir.path()) {
    Timer2.SetInterval(300);
    Timer2.SetEnabled(true);
  }

  // The step table is rebuilt from fake on every tick, so stop_at or fail_at set between ticks
  // applies to the next one.
  TickOutcome Tick() { return upgrade::UpgradeTick(test.run(), Timer2, files, steps_table()); }
  // The table member keeps the RunSteps alive behind the returned reference for the whole
  // UpgradeTick call.
  const upgrade::RunSteps& steps_table() {
    table = fake.Steps();
    return table;
  }

  test_support::TempDir dir;
  test_support::FakeWindows windows;
  test_support::FakeClock clock;
  platform::TApplication application;
  platform::TTimer Timer2;
  test_support::LockingFiles files;
  test_support::TestRun test;
  FakeSteps fake;
  upgrade::RunSteps table;
};

// With "9810" and a locked vandex.exe, each tick makes one delete attempt and reports kGateClosed.
// The tick that succeeds in deleting still reports closed. Only the next tick finds the file
// absent, renames vandex.dll over it, runs the steps and disables Timer2.
TEST_F(RunFrameTest, GateWaitsWhileTheOldExecutableCannotBeDeleted) {
  test.state.StartParam = "9810";
  WriteFile(dir.File("vandex.exe"), "old");
  WriteFile(dir.File("vandex.dll"), "new");
  files.locked.insert(dir.File("vandex.exe"));
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(Tick(), TickOutcome::kGateClosed);
  EXPECT_EQ(files.delete_attempts, 5);
  EXPECT_TRUE(Timer2.Enabled());
  EXPECT_TRUE(fake.calls.empty());

  files.locked.clear();                         // the main application has ended
  EXPECT_EQ(Tick(), TickOutcome::kGateClosed);  // this tick deletes it
  EXPECT_FALSE(FileExists(dir.File("vandex.exe")));
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(Tick(), TickOutcome::kFinished);  // the next one finds the gate open
  EXPECT_FALSE(Timer2.Enabled());
  EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "new");
  EXPECT_FALSE(FileExists(dir.File("vandex.dll")));
}

// A run started again after an earlier one swapped the delivery in (no vandex.dll waits):
// the gate waits for the installed executable to be free without deleting it, and the
// run keeps it for the relaunch.
TEST_F(RunFrameTest, WithoutDeliveryTheGateKeepsTheInstalledExecutable) {
  // Fixture state carries across iterations, so each one rewrites the file, relocks it and resets
  // the timer, the calls and the delete count. With no vandex.dll present the gate makes no delete
  // attempt, whatever the argument.
  for (const char* param : {"9810", "9800", "7"}) {
    SCOPED_TRACE(param);
    test.state.StartParam = param;
    WriteFile(dir.File("vandex.exe"), "installed");
    files.locked.insert(dir.File("vandex.exe"));
    Timer2.SetEnabled(true);
    fake.calls.clear();
    files.delete_attempts = 0;
    for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(Tick(), TickOutcome::kGateClosed);
    EXPECT_TRUE(fake.calls.empty());
    files.locked.clear();  // the main application has ended
    EXPECT_EQ(Tick(), TickOutcome::kFinished);
    EXPECT_EQ(fake.calls, kAllSteps);
    EXPECT_EQ(files.delete_attempts, 0);
    EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "installed");
  }
}

TEST_F(RunFrameTest, MissingExecutableOpensTheGateAtOnceWhateverTheArgument) {
  for (const char* param : {"", "9810", "9800", "7"}) {
    SCOPED_TRACE(param);
    test.state.StartParam = param;
    // The executable is removed on each pass because the previous pass's rename created it again.
    WriteFile(dir.File("vandex.dll"), "new");
    std::remove(dir.File("vandex.exe").c_str());
    Timer2.SetEnabled(true);
    fake.calls.clear();
    EXPECT_EQ(Tick(), TickOutcome::kFinished);
    EXPECT_EQ(fake.calls, kAllSteps);
    EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "new");
    EXPECT_FALSE(FileExists(dir.File("vandex.dll")));
  }
}

// With no start argument the run deletes nothing and renames nothing, even though a delivery
// waits. It ends with one termination and no Timer1.
TEST_F(RunFrameTest, NoArgumentRunsBesideAPresentExecutableAndKeepsTheDelivery) {
  WriteFile(dir.File("vandex.exe"), "old");
  WriteFile(dir.File("vandex.dll"), "new");
  EXPECT_EQ(Tick(), TickOutcome::kFinished);
  EXPECT_EQ(files.delete_attempts, 0);
  EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "old");
  EXPECT_EQ(ReadFile(dir.File("vandex.dll")), "new");
  EXPECT_EQ(test.form.terminated, 1);
  EXPECT_EQ(test.form.timer1_enabled, 0);
}

// The expected connection string is the app directory joined directly to order.dba, with no
// password clause.
TEST_F(RunFrameTest, StepsRunInOrderOnTheOrderDatabase) {
  fake.order_has_saddr = true;
  EXPECT_EQ(Tick(), TickOutcome::kFinished);
  EXPECT_EQ(fake.calls, kAllSteps);
  EXPECT_EQ(fake.connection_at_first_step,
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.path() + "order.dba");
  EXPECT_TRUE(fake.saddr_seen);
}

// The counterpart of the saddr_seen check above: a step table that always passed true would fail
// here.
TEST_F(RunFrameTest, ProbeResultReachesTheBackupStep) {
  fake.order_has_saddr = false;
  Tick();
  EXPECT_FALSE(fake.saddr_seen);
}

// A test name from a start argument: letters and digits kept, anything else as "_".
std::string ParamName(const std::string& param) {
  if (param.empty()) return "NoArgument";
  std::string name = "Arg";
  for (char c : param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The expected number of Timer1 enables and terminations after a full, unstopped run with this
// argument.
struct FinishCase {
  const char* param;
  int timer1_enabled;
  int terminated;
};

// Prints the argument in quotes, so an empty argument or one with blanks stays visible in failure
// output.
void PrintTo(const FinishCase& c, std::ostream* os) { *os << '"' << c.param << '"'; }

class FinishRunTest : public RunFrameTest, public testing::WithParamInterface<FinishCase> {};

// Only the exact arguments "9810" and "9800" hand over through Timer1. "98100", "2322", "5" and ""
// terminate instead. A normal finish never closes the form or sets SkipLaunch.
TEST_P(FinishRunTest, HandsOverOnlyInTheRelaunchModes) {
  test.state.StartParam = GetParam().param;
  EXPECT_EQ(Tick(), TickOutcome::kFinished);
  EXPECT_EQ(test.form.timer1_enabled, GetParam().timer1_enabled);
  EXPECT_EQ(test.form.terminated, GetParam().terminated);
  EXPECT_EQ(test.form.form_closed, 0);
  EXPECT_EQ(test.state.SkipLaunch, 0);
}

INSTANTIATE_TEST_SUITE_P(Params, FinishRunTest,
                         testing::Values(FinishCase{"9810", 1, 0}, FinishCase{"9800", 1, 0},
                                         FinishCase{"", 0, 1}, FinishCase{"5", 0, 1},
                                         FinishCase{"98100", 0, 1}, FinishCase{"2322", 0, 1}),
                         [](const testing::TestParamInfo<FinishCase>& p) {
                           return ParamName(p.param.param);
                         });

// The step that stops the run, the start argument, and the exact counts its stop leaves behind.
struct StopCase {
  const char* step;
  const char* param;
  int skip_launch;
  int timer1_enabled;
  int form_closed;
  int terminated;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.step << " \"" << c.param << '"'; }

class StopTest : public RunFrameTest, public testing::WithParamInterface<StopCase> {};

// For example, UpgradeBackupDatabase with "" goes through HaltRun: SkipLaunch becomes 1 with one
// termination. UpgradeSettingsFiles with "" only closes the form. Timer2 must be off after any
// stop.
TEST_P(StopTest, NoLaterStepAndNoFinishRun) {
  const StopCase& c = GetParam();
  test.state.StartParam = c.param;
  fake.stop_at = c.step;
  EXPECT_EQ(Tick(), TickOutcome::kStopped);
  auto stop = std::find(kAllSteps.begin(), kAllSteps.end(), std::string(c.step));
  // stop + 1 includes the stopping step itself in the expected prefix.
  EXPECT_EQ(fake.calls, std::vector<std::string>(kAllSteps.begin(), stop + 1));
  EXPECT_EQ(test.state.SkipLaunch, c.skip_launch);
  // Exactly what the stopping step did, and nothing from FinishRun on top.
  EXPECT_EQ(test.form.timer1_enabled, c.timer1_enabled);
  EXPECT_EQ(test.form.form_closed, c.form_closed);
  EXPECT_EQ(test.form.terminated, c.terminated);
  EXPECT_FALSE(Timer2.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest,
                         testing::Values(StopCase{"UpgradeSettingsFiles", "9810", 0, 1, 0, 0},
                                         StopCase{"UpgradeSettingsFiles", "", 0, 0, 1, 0},
                                         StopCase{"UpgradeBackupDatabase", "9800", 1, 1, 0, 0},
                                         StopCase{"UpgradeBackupDatabase", "", 1, 0, 0, 1},
                                         StopCase{"UpgradeOrderSchema", "9810", 1, 1, 0, 0},
                                         StopCase{"UpgradeOrderSchema", "3", 1, 0, 0, 1}),
                         [](const testing::TestParamInfo<StopCase>& p) {
                           return std::string(p.param.step) + "_" + ParamName(p.param.param);
                         });

class UnguardedFailureTest : public RunFrameTest,
                             public testing::WithParamInterface<const char*> {};

// The exception leaves UpgradeTick, yet Timer2 must already be off so no later tick repeats the
// run. The form and SkipLaunch stay as they were.
TEST_P(UnguardedFailureTest, LeavesTheRunWithBothTimersOff) {
  test.state.StartParam = "9810";
  fake.fail_at = GetParam();
  EXPECT_THROW(Tick(), platform::EDatabaseError);
  // Call throws right after recording, so a failing step being last shows no later step was
  // called.
  EXPECT_EQ(fake.calls.back(), GetParam());
  EXPECT_FALSE(Timer2.Enabled());
  EXPECT_TRUE(test.form.Untouched());
  EXPECT_EQ(test.state.SkipLaunch, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, UnguardedFailureTest,
                         testing::Values("FixTemplateCatalogue", "UpgradeSettingsFiles",
                                         "ProbeOrderSaddr", "FixAccountRows", "UpgradeCourierList",
                                         "RefreshPostalCodes", "TidyOrderHistory"));

// The run trace: a gate that stays closed is written once with the count of the ticks that
// repeated it; a failure outside any guard ends the run in the trace, with its message.
TEST_F(RunFrameTest, TraceShowsTheGateAndAnUnguardedEnd) {
  // The trace collects events only while this object lives. Three locked ticks yield one "cannot
  // be deleted" line plus a repeat count of 2. The fake steps write no events themselves, so the
  // failure line follows the connect line directly.
  test_support::ScopedRunTrace trace;
  test.state.StartParam = "9810";
  WriteFile(dir.File("vandex.exe"), "old");
  WriteFile(dir.File("vandex.dll"), "new");
  files.locked.insert(dir.File("vandex.exe"));
  for (int tick = 0; tick < 3; ++tick) Tick();
  files.locked.clear();
  Tick();
  fake.fail_at = "ProbeOrderSaddr";
  EXPECT_THROW(Tick(), platform::EDatabaseError);
  EXPECT_EQ(trace.Events(),
            (std::vector<std::string>{
                "gate closed: vandex.exe cannot be deleted", "the same, 2 more times",
                "gate closed: vandex.exe deleted", "gate open: vandex.exe absent",
                "rename vandex.dll to vandex.exe: done",
                "connect ADOQuery1 to order.dba, no password clause",
                "run ended by a failure outside any guard: Table 'report' not found"}));
}

// The variable is removed first so an inherited value cannot change the default; without it, the
// password and base URL come from the compile-time macros.
TEST(RunSettingsTest, EnvironmentOverridesTheBackupPassword) {
  unsetenv("VANDREL_BACKUP_PASSWORD");
  EXPECT_EQ(upgrade::LoadRunSettings().backup_password, VANDREL_BACKUP_PASSWORD);
  setenv("VANDREL_BACKUP_PASSWORD", "s3cret", 1);
  EXPECT_EQ(upgrade::LoadRunSettings().backup_password, "s3cret");
  unsetenv("VANDREL_BACKUP_PASSWORD");
  EXPECT_EQ(upgrade::LoadRunSettings().template_base_url, VANDREL_TEMPLATE_BASE_URL);
}

// The value is taken exactly, a set but empty variable counts as unset, and the variable
// is gone from the environment afterwards, so no started program inherits it.
TEST(RunSettingsTest, BackupPasswordIsTakenOutOfTheEnvironment) {
  struct Case {
    const char* value;
    std::string expected;
  };
  // Blanks, semicolons and quotes must pass through unchanged; an empty value falls back to the
  // macro default.
  const Case cases[] = {
      {" s3 cret ", " s3 cret "},
      {"a;b\"c'd", "a;b\"c'd"},
      {"", VANDREL_BACKUP_PASSWORD},
  };
  for (const Case& c : cases) {
    // Set again on each pass because the previous LoadRunSettings call removed it.
    setenv("VANDREL_BACKUP_PASSWORD", c.value, 1);
    EXPECT_EQ(upgrade::LoadRunSettings().backup_password, c.expected) << "[" << c.value << "]";
    EXPECT_EQ(getenv("VANDREL_BACKUP_PASSWORD"), nullptr) << "[" << c.value << "]";
  }
}

}  // namespace
