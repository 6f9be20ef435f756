// The relaunch controller driven by the application's message loop on a clock that never
// waits: which tick starts what, and which files are swapped.
#include "app/relaunch.h"

#include <gtest/gtest.h>

#include "tests/support/platform_fakes.h"
#include "tests/support/recording_system_calls.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::RecordingShell;
using test_support::RecordingSystemCalls;
using test_support::WriteFile;

class RelaunchTest : public testing::Test {
 protected:
  RelaunchTest() : application(windows, clock), form(application), Timer1(application) {
    state.AppDir = dir.path();
    state.StartParam = "9810";
    Timer1.SetInterval(300);
    backends.windows = &windows;
    backends.shell = &shell;
    Timer1.OnTimer = [this] {
      app::RelaunchTick(app::RelaunchContext{state, backends, Timer1, form});
    };
  }

  void Put(const std::string& name, const std::string& bytes = "x") {
    WriteFile(dir.File(name), bytes);
  }

  // Switches Timer1 on and runs the message loop for at most `limit` ticks. Returns the
  // number of ticks the loop made.
  int RunTicks(int limit) {
    Timer1.SetEnabled(true);
    int ticks = 0;
    while (ticks < limit && application.ProcessNextTick()) ++ticks;
    return ticks;
  }

  RecordingShell::Start MainStart() const { return {dir.File("vandex.exe"), "", dir.path()}; }

  test_support::TempDir dir;
  upgrade::ProcessState state;
  test_support::FakeWindows windows;
  test_support::FakeClock clock;
  platform::TApplication application;
  platform::TForm form;
  platform::TTimer Timer1;
  RecordingShell shell;
  app::Backends backends;
};

TEST_F(RelaunchTest, StartsOnTheFourthTickInAppDir) {
  Put("vandex.exe");
  Put("print.dll");
  EXPECT_EQ(RunTicks(100), 4);
  EXPECT_EQ(clock.ElapsedMs(), 1200);
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0], MainStart());
  EXPECT_FALSE(Timer1.Enabled());
  EXPECT_TRUE(application.Terminated());
  EXPECT_EQ(state.RelaunchTicks, 4);
}

// The run trace holds each tick that renames, swaps or starts, and the waiting ticks
// between them as one line with their count.
TEST_F(RelaunchTest, TraceShowsTheTicksThatAct) {
  Put("vandex.dll");
  Put("printold.dll");
  Put("noticet.ini");
  state.SkipLaunch = 1;
  test_support::ScopedRunTrace trace;
  EXPECT_EQ(RunTicks(100), 36);
  EXPECT_EQ(
      trace.Events(),
      (std::vector<std::string>{
          "relaunch tick 1: rename vandex.dll to vandex.exe: done",
          "relaunch: waits, too early to start", "the same, 1 more time",
          "relaunch: waits for print.dll", "the same, 31 more times",
          "relaunch tick 36: rename printold.dll to print.dll: done",
          "relaunch tick 36: delete notice.ini: failed, rename noticet.ini to notice.ini: done",
          "relaunch tick 36: SkipLaunch is set: nothing is started"}));
}

TEST_F(RelaunchTest, PrintOldStandsInFromTickThirtySixAndStartsInThatTick) {
  Put("vandex.exe");
  Put("printold.dll", "old print");
  // Ticks 1 to 35 wait; the files are untouched meanwhile.
  Timer1.SetEnabled(true);
  for (int tick = 1; tick <= 35; ++tick) ASSERT_TRUE(application.ProcessNextTick());
  EXPECT_TRUE(FileExists(dir.File("printold.dll")));
  EXPECT_FALSE(FileExists(dir.File("print.dll")));
  EXPECT_TRUE(shell.starts.empty());

  ASSERT_TRUE(application.ProcessNextTick());  // tick 36
  EXPECT_EQ(ReadFile(dir.File("print.dll")), "old print");
  EXPECT_FALSE(FileExists(dir.File("printold.dll")));
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_TRUE(application.Terminated());
}

TEST_F(RelaunchTest, WaitsForEverWithoutAnyPrintLibrary) {
  Put("vandex.exe");
  EXPECT_EQ(RunTicks(200), 200);
  EXPECT_TRUE(shell.starts.empty());
  EXPECT_TRUE(Timer1.Enabled());
  EXPECT_FALSE(application.Terminated());
}

TEST_F(RelaunchTest, RenamesTheDeliveredExecutableThenStartsOnTickFour) {
  Put("vandex.dll", "new exe");
  Put("print.dll");
  Timer1.SetEnabled(true);
  ASSERT_TRUE(application.ProcessNextTick());  // tick 1 renames and ends the tick
  EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "new exe");
  EXPECT_FALSE(FileExists(dir.File("vandex.dll")));
  EXPECT_TRUE(shell.starts.empty());
  int more = 0;
  while (application.ProcessNextTick()) ++more;
  EXPECT_EQ(more, 3);
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0], MainStart());
}

TEST_F(RelaunchTest, LateRenameTickDoesNotStart) {
  // vandex.exe appears only after tick 4: the tick that renames starts nothing, the next
  // one starts the application.
  Put("print.dll");
  Timer1.SetEnabled(true);
  for (int tick = 1; tick <= 5; ++tick) ASSERT_TRUE(application.ProcessNextTick());
  EXPECT_TRUE(shell.starts.empty());
  Put("vandex.dll");
  ASSERT_TRUE(application.ProcessNextTick());  // tick 6: rename only
  EXPECT_TRUE(shell.starts.empty());
  ASSERT_TRUE(application.ProcessNextTick());  // tick 7: start
  EXPECT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(state.RelaunchTicks, 7);
}

TEST_F(RelaunchTest, NoticeReplacementIsSwappedInJustBeforeTheStart) {
  Put("vandex.exe");
  Put("print.dll");
  Put("notice.ini", "[news]\r\nitem=1\r\n");
  Put("noticet.ini", "[news]\r\nitem=2\r\n");
  RunTicks(100);
  EXPECT_EQ(ReadFile(dir.File("notice.ini")), "[news]\r\nitem=2\r\n");
  EXPECT_FALSE(FileExists(dir.File("noticet.ini")));
  EXPECT_EQ(shell.starts.size(), 1u);
}

// Every swap the ticks make (the delivered executable, the print.dll stand-in, the notice
// replacement) is on the disk before the main application is started: the file's data is
// flushed before its rename, and the folder after the rename and before the start.
TEST_F(RelaunchTest, EverySwapReachesTheDiskBeforeTheStart) {
  class NotingShell : public RecordingShell {
   public:
    explicit NotingShell(RecordingSystemCalls& calls) : calls_(calls) {}
    bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                          const std::string& directory) override {
      calls_.Note("start");
      return RecordingShell::ShellExecuteOpen(file, parameters, directory);
    }

   private:
    RecordingSystemCalls& calls_;
  };
  Put("vandex.dll", "new exe");
  Put("printold.dll", "old print");
  Put("notice.ini", "[news]\r\nitem=1\r\n");
  Put("noticet.ini", "[news]\r\nitem=2\r\n");
  RecordingSystemCalls calls;
  NotingShell noting(calls);
  backends.shell = &noting;
  EXPECT_EQ(RunTicks(100), app::kPrintFallbackTick);
  ASSERT_EQ(noting.starts.size(), 1u);
  EXPECT_TRUE(calls.DurablyRenamed(dir.File("vandex.dll"), dir.File("vandex.exe"), "start"));
  EXPECT_TRUE(calls.DurablyRenamed(dir.File("printold.dll"), dir.File("print.dll"), "start"));
  EXPECT_TRUE(calls.DurablyRenamed(dir.File("noticet.ini"), dir.File("notice.ini"), "start"));
  EXPECT_EQ(ReadFile(dir.File("notice.ini")), "[news]\r\nitem=2\r\n");
}

TEST_F(RelaunchTest, NoticeStaysWithoutReplacement) {
  Put("vandex.exe");
  Put("print.dll");
  Put("notice.ini", "[news]\r\nitem=1\r\n");
  RunTicks(100);
  EXPECT_EQ(ReadFile(dir.File("notice.ini")), "[news]\r\nitem=1\r\n");
}

TEST_F(RelaunchTest, SkipLaunchSwapsAndClosesWithoutStarting) {
  state.SkipLaunch = 1;
  Put("vandex.exe");
  Put("print.dll");
  Put("notice.ini", "old");
  Put("noticet.ini", "new");
  EXPECT_EQ(RunTicks(100), 4);
  EXPECT_TRUE(shell.starts.empty());
  EXPECT_EQ(ReadFile(dir.File("notice.ini")), "new");
  EXPECT_TRUE(application.Terminated());
}

TEST_F(RelaunchTest, WatchdogWaitsForTheWindowThenStartsOnceByBareName) {
  state.StartParam = "2322";
  state.AppDir.clear();
  windows.windows = {{1, "Notes"}, {2, "Vandrel"}};
  test_support::ScopedRunTrace trace;
  Timer1.SetEnabled(true);
  for (int tick = 1; tick <= 5; ++tick) ASSERT_TRUE(application.ProcessNextTick());
  EXPECT_TRUE(shell.starts.empty());
  EXPECT_TRUE(Timer1.Enabled());

  windows.windows = {{1, "Notes"}, {3, "Vandrel - orders"}};  // the main window is gone
  ASSERT_TRUE(application.ProcessNextTick());
  EXPECT_FALSE(application.ProcessNextTick());  // nothing more happens
  ASSERT_EQ(shell.starts.size(), 1u);
  EXPECT_EQ(shell.starts[0], (RecordingShell::Start{"vandex.exe", "-h", ""}));
  EXPECT_FALSE(Timer1.Enabled());
  EXPECT_TRUE(application.Terminated());
  EXPECT_EQ(state.RelaunchTicks, 0);
  EXPECT_EQ(trace.Events(), (std::vector<std::string>{
                                "watchdog: the window \"Vandrel\" is still there",
                                "the same, 4 more times", "watchdog: vandex.exe -h started"}));
}

}  // namespace
