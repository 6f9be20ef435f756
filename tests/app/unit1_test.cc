// TForm1: the form resource, the choice of start-up mode in FormCreate, the post-error
// handler, and whole runs of the message loop with fake steps on a clock that never waits.
#include "app/unit1.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "tests/support/databases.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/recording_system_calls.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::RecordingShell;
using test_support::WriteFile;

class Form1Test : public testing::Test {
 protected:
  Form1Test() : application(windows, clock) { application.Title = "Tolmaris"; }

  // Steps that do nothing, except that the first one calls `failure` when given (to fail,
  // or to mark when the steps begin).
  upgrade::RunSteps QuietSteps(std::function<void()> failure = nullptr) {
    upgrade::RunSteps s;
    s.FixTemplateCatalogue = [this, failure](const upgrade::Run&) {
      ++runs;
      if (failure) failure();
    };
    s.UpgradeSettingsFiles = [](const upgrade::Run&) { return true; };
    s.ProbeOrderSaddr = [](const upgrade::Run&) { return false; };
    s.NormaliseDateFormats = [](const upgrade::Run&) {};
    s.UpgradeBackupDatabase = [](const upgrade::Run&, bool) { return true; };
    s.UpgradeOrderSchema = [](const upgrade::Run&) { return true; };
    s.FixAccountRows = [](const upgrade::Run&) {};
    s.UpgradeCourierList = [](const upgrade::Run&) {};
    s.SyncTemplateCatalogue = [](const upgrade::Run&) {};
    s.RefreshPostalCodes = [](const upgrade::Run&) {};
    s.TidyOrderHistory = [](const upgrade::Run&) {};
    return s;
  }

  std::unique_ptr<app::TForm1> Create(const std::string& argument,
                                      std::function<void()> failure = nullptr,
                                      std::optional<std::string> executable_path = std::nullopt) {
    app::FormEnvironment env;
    env.first_argument = argument;
    // The updater's file in the test's own directory, whose lock no other test takes.
    env.executable_path = executable_path.value_or(dir.File("update"));
    env.backends.windows = &windows;
    env.backends.shell = &shell;
    env.steps = QuietSteps(std::move(failure));
    return std::make_unique<app::TForm1>(application, state, std::move(env));
  }

  // Runs the message loop until it ends or `limit` ticks have passed.
  int RunLoop(int limit = 1000) {
    int ticks = 0;
    while (ticks < limit && application.ProcessNextTick()) ++ticks;
    return ticks;
  }

  test_support::TempDir dir;
  test_support::FakeWindows windows;
  test_support::FakeClock clock;
  platform::TApplication application;
  RecordingShell shell;
  upgrade::ProcessState state;
  int runs = 0;
};

TEST_F(Form1Test, FormResource) {
  auto form = Create("9810");
  EXPECT_EQ(form->BorderStyle, platform::TFormBorderStyle::bsNone);
  EXPECT_EQ(form->BorderIcons, 0u);
  EXPECT_EQ(form->ClientWidth(), 267);
  EXPECT_EQ(form->ClientHeight(), 38);
  EXPECT_EQ(form->Position, platform::TPosition::poScreenCenter);
  EXPECT_EQ(form->Color, 14929343);
  EXPECT_EQ(form->Color & 0xFF, 191);
  EXPECT_EQ((form->Color >> 8) & 0xFF, 205);
  EXPECT_EQ((form->Color >> 16) & 0xFF, 227);
  EXPECT_EQ(form->Font.Name, "MS Sans Serif");
  EXPECT_EQ(form->Font.Height, -11);
  EXPECT_EQ(form->Caption, "");
  EXPECT_EQ(form->Label1.Caption, "程序更新中...");
  EXPECT_EQ(form->Label1.Font.Name, "宋体");
  EXPECT_EQ(form->Label1.Font.Height, -13);
  EXPECT_FALSE(form->Label1.ParentFont);
  EXPECT_FALSE(form->Image2.Visible);
  EXPECT_EQ(form->Timer1.Interval(), 300u);
  EXPECT_EQ(form->Timer2.Interval(), 300u);
  EXPECT_EQ(application.MainForm(), form.get());
}

TEST_F(Form1Test, WatchdogModeIsInvisibleWithoutTaskbarButton) {
  windows.windows = {{5, "Vandrel"}};
  auto form = Create("2322");
  EXPECT_EQ(state.StartParam, "2322");
  EXPECT_EQ(form->Width(), 0);
  EXPECT_TRUE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  ASSERT_EQ(windows.ex_styles.size(), 1u);
  EXPECT_EQ(windows.ex_styles[0], std::make_pair(platform::HWND{4242}, int32_t{0x80}));
  EXPECT_TRUE(windows.quit_posted.empty());
  EXPECT_EQ(state.AppDir, "");
}

class UpgradeModeTest : public Form1Test, public testing::WithParamInterface<const char*> {};

TEST_P(UpgradeModeTest, AsksTheFirstMainWindowToQuitAndWaitsAtTheGate) {
  windows.windows = {{1, "Vandrel - orders"}, {2, "Vandrel"}, {3, "Vandrel"}};
  auto form = Create(GetParam());
  EXPECT_EQ(state.StartParam, GetParam());
  EXPECT_EQ(windows.quit_posted, std::vector<platform::HWND>{2});
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(windows.ex_styles.empty());
  EXPECT_EQ(form->ClientWidth(), 267);
  EXPECT_EQ(state.AppDir, dir.path());
  EXPECT_EQ(state.AppDir.back(), '/');
  // Without another path given, the form works in the directory of its own executable.
  EXPECT_EQ(app::FormEnvironment{}.executable_path, platform::ExecutablePath());
}

// A second updater in a directory where one already works ends before it asks the main
// application anything or arms a timer, and says why in the trace.
TEST_F(Form1Test, SecondUpdaterInTheSameDirectoryEndsAtOnce) {
  windows.windows = {{2, "Vandrel"}};
  platform::DirectoryLock first(dir.path());
  ASSERT_TRUE(first.Held());
  test_support::ScopedRunTrace trace;
  auto form = Create("9800");
  EXPECT_TRUE(windows.quit_posted.empty());
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_TRUE(application.Terminated());
  EXPECT_EQ(state.AppDir, "");
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(trace.Events(), std::vector<std::string>{"another updater works in " + dir.path() +
                                                     ": this one ends, changing nothing"});
}

// The form holds the lock while it lives: a second form in the same directory is turned
// away, and the directory is free again once the first is gone.
TEST_F(Form1Test, TheRunHoldsTheDirectoryUntilItsFormIsGone) {
  auto form = Create("9800");
  EXPECT_TRUE(form->Timer2.Enabled());
  EXPECT_FALSE(platform::DirectoryLock(dir.path()).Held());
  form.reset();
  EXPECT_TRUE(platform::DirectoryLock(dir.path()).Held());
}

// Without its own directory every file name would be taken relative to the current
// directory: the updater asks nothing of the main application, arms no timer and fails.
TEST_F(Form1Test, UnreadableExecutablePathTouchesNothingAndFails) {
  windows.windows = {{2, "Vandrel"}};
  for (const char* path : {"", "update"}) {
    EXPECT_THROW(Create("9810", nullptr, std::string(path)), platform::Exception) << path;
    EXPECT_TRUE(windows.quit_posted.empty());
    EXPECT_EQ(state.AppDir, "");
  }
  EXPECT_EQ(RunLoop(), 0);  // no timer was left armed
  // Watchdog mode needs no directory.
  auto form = Create("2322", nullptr, std::string());
  EXPECT_TRUE(form->Timer1.Enabled());
}

INSTANTIATE_TEST_SUITE_P(Arguments, UpgradeModeTest,
                         testing::Values("", "9810", "9800", "7", " 2322", "2322 ", "02322",
                                         "2322a"));

TEST_F(Form1Test, NoMainWindowPostsNothingAndStillStartsTheRun) {
  auto form = Create("9810");
  EXPECT_TRUE(windows.quit_posted.empty());
  EXPECT_TRUE(form->Timer2.Enabled());
}

TEST_F(Form1Test, FailedPostAbortsSilentlyAndTimer2StaysOff) {
  auto form = Create("9810");
  form->Timer2.SetEnabled(false);  // as the run leaves it
  platform::TDataAction action = platform::TDataAction::daFail;
  ASSERT_TRUE(form->ADOQuery1.OnPostError);
  test_support::ScopedRunTrace trace;
  form->ADOQuery1.OnPostError(form->ADOQuery1, std::runtime_error("constraint"), action);
  EXPECT_EQ(action, platform::TDataAction::daAbort);
  // The abort is silent; only the run trace keeps the reason.
  EXPECT_EQ(trace.Events(), std::vector<std::string>{"post failed: constraint"});
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_FALSE(form->Timer1.Enabled());
}

TEST_F(Form1Test, WholeUpgradeStartsTheMainApplicationOnTheFourthRelaunchTick) {
  auto form = Create("9810");
  state.AppDir = dir.path();
  WriteFile(dir.File("vandex.dll"), "new");
  WriteFile(dir.File("print.dll"), "p");
  RunLoop();
  EXPECT_TRUE(application.Terminated());
  EXPECT_EQ(runs, 1);
  // One Timer2 tick for the run, then four Timer1 ticks.
  EXPECT_EQ(clock.ElapsedMs(), 300 + 4 * 300);
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0], (RecordingShell::Start{dir.File("vandex.exe"), "", dir.path()}));
  EXPECT_FALSE(FileExists(dir.File("vandex.dll")));
}

// The executable swap is on the disk before the first step changes a database: the steps
// and the application started afterwards rely on the new vandex.exe, so a power cut may
// not bring the old one back once they have begun.
TEST_F(Form1Test, ExecutableSwapReachesTheDiskBeforeTheFirstStep) {
  test_support::RecordingSystemCalls calls;
  auto form = Create("9810", [&calls] { calls.Note("first step"); });
  state.AppDir = dir.path();
  WriteFile(dir.File("vandex.exe"), "old");
  WriteFile(dir.File("vandex.dll"), "new");
  WriteFile(dir.File("print.dll"), "p");
  RunLoop();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(test_support::ReadFile(dir.File("vandex.exe")), "new");
  EXPECT_TRUE(calls.DurablyRenamed(dir.File("vandex.dll"), dir.File("vandex.exe"), "first step"));
}

TEST_F(Form1Test, UpgradeWithoutRelaunchEndsAfterTheRun) {
  auto form = Create("");
  state.AppDir = dir.path();
  EXPECT_EQ(RunLoop(), 1);
  EXPECT_TRUE(application.Terminated());
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(shell.starts.empty());
}

struct FailureCase {
  const char* name;
  std::function<void()> failure;
  std::vector<std::string> reports;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class EscapingFailureTest : public Form1Test, public testing::WithParamInterface<FailureCase> {};

TEST_P(EscapingFailureTest, IsReportedAndTheUpdaterStartsNothing) {
  auto form = Create("9810", GetParam().failure);
  state.AppDir = dir.path();
  WriteFile(dir.File("print.dll"), "p");
  RunLoop();
  EXPECT_EQ(windows.error_boxes, GetParam().reports);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(form->Timer1.Enabled());
  EXPECT_FALSE(form->Timer2.Enabled());
  EXPECT_EQ(state.SkipLaunch, 0);
  EXPECT_TRUE(shell.starts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, EscapingFailureTest,
    testing::Values(FailureCase{"PlatformFailureShowsItsMessage",
                                [] { throw platform::EDatabaseError("Table 'report' not found"); },
                                {"Tolmaris: Table 'report' not found"}},
                    FailureCase{"OtherFailureShowsAnEmptyMessage",
                                [] { throw std::logic_error("internal"); },
                                {"Tolmaris: "}},
                    FailureCase{"AbortIsSilent", [] { throw platform::EAbort(); }, {}}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(Form1Test, HeadlessReportEndsTheProgramAWindowedOneStaysOpen) {
  auto failing = [] { throw platform::EDatabaseError("locked"); };
  {
    auto form = Create("9810", failing);
    state.AppDir = dir.path();
    RunLoop();
    EXPECT_TRUE(application.Terminated());
  }
  platform::TApplication windowed(windows, clock);
  windows.can_go_on_after_error = true;
  app::FormEnvironment env;
  env.first_argument = "9810";
  env.backends.windows = &windows;
  env.backends.shell = &shell;
  env.steps = QuietSteps(failing);
  upgrade::ProcessState other;
  app::TForm1 form(windowed, other, std::move(env));
  other.AppDir = dir.path();
  int ticks = 0;
  while (ticks < 100 && windowed.ProcessNextTick()) ++ticks;
  // Stuck after the failure: open, both timers off, nothing more happens.
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(windowed.Terminated());
  EXPECT_FALSE(form.Timer1.Enabled());
  EXPECT_FALSE(form.Timer2.Enabled());
}

}  // namespace

namespace {

TEST_F(Form1Test, FailedPostOnADOQuery1StoresNothingAndIsSilent) {
  auto form = Create("9810");
  test_support::MakeDatabase(dir.File("order.dba"), "",
                             "CREATE TABLE code (代码 varchar(6), 地区 varchar(20));"
                             "INSERT INTO code VALUES ('110101', '东城区');");
  form->ADOQuery1.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                      dir.File("order.dba"));
  form->ADOQuery1.SQL.Clear();
  form->ADOQuery1.SQL.Add("select * from code");
  form->ADOQuery1.Open();
  form->ADOQuery1.Append();
  form->ADOQuery1.FieldByName("代码").SetAsString("1101011");  // too long for the column
  EXPECT_THROW(form->ADOQuery1.Post(), platform::EAbort);
  form->ADOQuery1.Close();
  auto db = test_support::OpenDatabase(dir.File("order.dba"));
  EXPECT_EQ(test_support::Scalar(*db, "select count(*) from code"), "1");
  // An abort that escapes a handler is not reported.
  application.HandleException(std::make_exception_ptr(platform::EAbort()));
  EXPECT_TRUE(windows.error_boxes.empty());
  EXPECT_FALSE(application.Terminated());
}

}  // namespace
