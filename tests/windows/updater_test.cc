// update.exe end to end on the real window system: the stand-in main application vandex.exe
// runs with its "Vandrel" window; the updater posts the quit message to it, waits while its
// executable is locked, swaps in "vandex.dll", runs the whole upgrade and starts the new
// main application in the application directory; the watchdog waits for the window and
// starts "vandex.exe -h" once. The upgrade's databases and settings files must come out as
// the reviewed dump of the Linux run of the same installation. The application directory's
// name holds Chinese characters, so every layer must carry its path intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/database.h"
#include "platform/text.h"
#include "tests/support/databases.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win_test_util.h"

namespace {

namespace fs = std::filesystem;
using win_test::Lines;
using win_test::Process;
using win_test::ReadBytes;
using win_test::ScratchDir;
using win_test::WaitFor;
using win_test::WriteBytes;

// The interval of the updater's timers in these runs (a hook of the test build of
// update.exe, copied here as update.exe).
constexpr char kInterval[] = "50";
constexpr DWORD kRunLimitMs = 60000;

// A copy of the stand-in whose records carry `tag`.
void CopyStandIn(const std::string& to, const std::string& tag) {
  std::string image = ReadBytes(win_test::BinDir() + "vandex.exe");
  ASSERT_FALSE(image.empty());
  WriteBytes(to, image + "\nVANDEX-TAG=" + tag + "\n");
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFileA((win_test::BinDir() + "update_test_build.exe").c_str(),
                          app_.File("update.exe").c_str(), FALSE));
    SetEnvironmentVariableA("VANDREL_TIMER_INTERVAL_MS", kInterval);
    SetEnvironmentVariableA("VANDEX_LOG", Log().c_str());
    SetEnvironmentVariableA("VANDEX_LINGER_MS", nullptr);
  }
  void TearDown() override {
    SetEnvironmentVariableA("VANDEX_LOG", nullptr);
    SetEnvironmentVariableA("VANDEX_LINGER_MS", nullptr);
    EndStartedStandIns();
  }

  // Stand-ins the updater started are not ours to wait for: ends them by their window.
  static void EndStartedStandIns() {
    for (HWND window = FindWindowA("VandexStandIn", "Vandrel"); window != nullptr;
         window = FindWindowA("VandexStandIn", "Vandrel")) {
      DWORD pid = 0;
      GetWindowThreadProcessId(window, &pid);
      PostMessageA(window, WM_QUIT, 0, 0);
      HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
      if (process != nullptr) {
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
      }
    }
  }

  std::string Log() const { return logs_.File("vandex.log"); }
  std::vector<std::string> Records() const { return Lines(Log()); }
  bool Recorded(const std::string& line) const {
    std::vector<std::string> records = Records();
    return std::find(records.begin(), records.end(), line) != records.end();
  }

  // Makes the installation of the Linux whole-program test in the application directory.
  void MakeFullInstallation() {
    test_support::MakeInstallation(app_.Utf8Path(), "full_run");
    for (const std::string& name : test_support::RunSettingsFiles()) {
      WriteBytes(app_.File(name), test_support::ApplicationText(test_support::ReadFile(
                                      test_support::FixturePath("full_run/files/" + name))));
    }
    WriteBytes(app_.File("print.dll"), "print");
  }

  // The databases and settings files the run may change, as readable text: the same dump
  // as the Linux whole-program test makes, without its last part (the Linux store of the
  // user's regional settings), which here is the user's short date format itself.
  std::string Dump() const {
    std::string out = "== files in the application directory\n";
    std::vector<std::string> names;
    for (const auto& entry :
         fs::directory_iterator(fs::path(platform::win32::WidePath(app_.Utf8Path())))) {
      std::string name = entry.path().filename().string();
      // The Linux program has no extension.
      names.push_back(name == "update.exe" ? "update" : name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) out += name + "\n";
    for (const auto& [file, tables] : test_support::RunDatabases()) {
      out += "\n== " + file + "\n";
      if (!win_test::Exists(app_.File(file))) {
        out += "(absent)\n";
        continue;
      }
      auto db = test_support::OpenDatabase(
          app_.Utf8File(file), file == "backup.dba" ? test_support::BackupPassword() : "");
      out += test_support::ReviewDump(*db, tables);
    }
    for (const std::string& name : test_support::RunSettingsFiles()) {
      out += "\n== " + name + "\n";
      out += win_test::Exists(app_.File(name))
                 ? test_support::ReadableText(ReadBytes(app_.File(name)))
                 : "(absent)\n";
    }
    return out;
  }

  // Compares this run's dump with the reviewed one of the Linux run; a differing dump is
  // kept in the temporary folder for review.
  void ExpectDump(const std::string& expected_name) const {
    std::string dump = Dump();
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string dump_path = std::string(temp) + "vandrel-windows-" + expected_name;
    WriteBytes(dump_path, dump);
    EXPECT_TRUE(dump == ExpectedDump(expected_name))
        << "the dump differs from tests/fixtures/full_run/" << expected_name << "; it is in "
        << dump_path;
  }

  // The reviewed dump of the Linux run, up to its regional-settings part.
  static std::string ExpectedDump(const std::string& name) {
    std::string dump = test_support::ReadFile(test_support::FixturePath("full_run/" + name));
    return dump.substr(0, dump.find("\n== user's international.ini"));
  }

  // The application directory has a Chinese name, as many shops' installations do.
  ScratchDir app_{"-安装目录"};
  ScratchDir logs_;
};

TEST_F(UpdaterTest, UpgradeQuitsTheRunningApplicationSwapsAndRelaunchesIt) {
  MakeFullInstallation();
  CopyStandIn(app_.File("vandex.exe"), "old vandex");
  CopyStandIn(app_.File("vandex.dll"), "new vandex");
  // The old main application stays alive a while after the quit message, holding its
  // executable locked: the updater must wait for it.
  SetEnvironmentVariableA("VANDEX_LINGER_MS", "1500");
  Process old_vandex(app_.File("vandex.exe"), "", app_.path());
  ASSERT_TRUE(old_vandex.Started());
  old_vandex.WaitIdle();
  ASSERT_EQ(win_test::WindowsOf(old_vandex.Id(), "Vandrel").size(), 1u);
  SetEnvironmentVariableA("VANDEX_LINGER_MS", nullptr);

  win_test::SavedShortDate saved;
  win_test::SetUserShortDate("yyyy/M/d dddd");
  Process update(app_.File("update.exe"), "9810", app_.path());
  ASSERT_TRUE(update.Started());
  ASSERT_TRUE(WaitFor([&] { return Recorded("old vandex quit"); }, 10000));
  // While the old process lingers its executable is locked and the updater waits.
  Sleep(500);
  EXPECT_TRUE(update.Running());
  EXPECT_FALSE(Recorded("new vandex started in appdir with []"));
  EXPECT_TRUE(old_vandex.Wait(10000));

  ASSERT_TRUE(update.Wait(kRunLimitMs)) << "update.exe did not end";
  ASSERT_TRUE(WaitFor([&] { return Recorded("new vandex started in appdir with []"); }, 10000));
  EXPECT_EQ(Records(),
            (std::vector<std::string>{"old vandex started in appdir with []", "old vandex quit",
                                      "new vandex started in appdir with []"}));
  EXPECT_FALSE(win_test::Exists(app_.File("vandex.dll")));
  EXPECT_NE(ReadBytes(app_.File("vandex.exe")).find("VANDEX-TAG=new vandex"), std::string::npos);
  EXPECT_EQ(win_test::StoredShortDate(), "yyyy/M/d");
  // The same databases and settings files as the Linux program makes of this installation.
  ExpectDump("expected_first_run.txt");

  // The next release, as in the Linux whole-program test: "9800" on the result, with the
  // main application the first run started still running.
  CopyStandIn(app_.File("vandex.dll"), "newer vandex");
  Process second(app_.File("update.exe"), "9800", app_.path());
  ASSERT_TRUE(second.Started());
  ASSERT_TRUE(second.Wait(kRunLimitMs)) << "the second update.exe did not end";
  ASSERT_TRUE(WaitFor([&] { return Recorded("newer vandex started in appdir with []"); }, 10000));
  EXPECT_TRUE(Recorded("new vandex quit"));
  ExpectDump("expected_second_run.txt");
}

// The run trace on Windows: VANDREL_TRACE names a file in a folder with a Chinese name,
// read from the wide environment; the lines end in CRLF, hold UTF-8, never the backup
// password, and from the first step to the end of the run they are the reviewed trace of
// the Linux run (without the Linux store of the user's regional settings).
TEST_F(UpdaterTest, TraceIsTheLinuxRunsTrace) {
  MakeFullInstallation();
  CopyStandIn(app_.File("vandex.dll"), "new vandex");
  ScratchDir traces("-跟踪");
  SetEnvironmentVariableW(L"VANDREL_TRACE",
                          platform::win32::WidePath(traces.Utf8File("trace.txt")).c_str());
  win_test::SavedShortDate saved;
  win_test::SetUserShortDate("yyyy/M/d dddd");
  Process update(app_.File("update.exe"), "9800", app_.path());
  SetEnvironmentVariableW(L"VANDREL_TRACE", nullptr);
  ASSERT_TRUE(update.Started());
  ASSERT_TRUE(update.Wait(kRunLimitMs)) << "update.exe did not end";
  ExpectDump("expected_first_run.txt");

  const std::string trace = ReadBytes(traces.File("trace.txt"));
  EXPECT_EQ(trace.find(test_support::BackupPassword()), std::string::npos);
  std::vector<std::string> events;
  for (size_t at = 0, end; (end = trace.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = trace.substr(at, end - at);
    ASSERT_NE(line.find(' '), std::string::npos) << line;
    line.erase(0, line.find(' ') + 1);
    for (size_t dir = line.find(app_.Utf8Path()); dir != std::string::npos;
         dir = line.find(app_.Utf8Path())) {
      line.replace(dir, app_.Utf8Path().size(), "<AppDir>");
    }
    events.push_back(line);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().rfind("Vandrel updater ", 0), 0u) << events.front();
  EXPECT_NE(events.front().find(" UTC, argument \"9800\""), std::string::npos);
  EXPECT_EQ(events.back().rfind("end after ", 0), 0u) << events.back();

  // The reviewed Linux trace from the first step to the end of the run.
  std::vector<std::string> expected;
  bool in_run = false;
  std::string linux_trace =
      test_support::ReadFile(test_support::FixturePath("full_run/expected_trace.txt"));
  for (size_t at = 0, end; (end = linux_trace.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = linux_trace.substr(at, end - at);
    if (line == "step FixTemplateCatalogue") in_run = true;
    if (in_run && line.find("<config>") == std::string::npos) expected.push_back(line);
    if (line.rfind("end of run", 0) == 0) break;
  }
  auto first = std::find(events.begin(), events.end(), "step FixTemplateCatalogue");
  ASSERT_NE(first, events.end());
  std::vector<std::string> run(first, std::min(events.end(), first + expected.size()));
  EXPECT_EQ(run, expected);
}

// A read-only old main executable (as a copy from a disc or some archivers leave it) is
// deleted at the gate, as Linux deletes it, and the delivered one takes its place.
TEST_F(UpdaterTest, ReadOnlyMainExecutableIsReplaced) {
  MakeFullInstallation();
  CopyStandIn(app_.File("vandex.exe"), "old vandex");
  CopyStandIn(app_.File("vandex.dll"), "new vandex");
  ASSERT_TRUE(SetFileAttributesA(app_.File("vandex.exe").c_str(), FILE_ATTRIBUTE_READONLY));
  Process update(app_.File("update.exe"), "9800", app_.path());
  ASSERT_TRUE(update.Started());
  ASSERT_TRUE(update.Wait(kRunLimitMs)) << "update.exe did not end: its gate stayed closed";
  ASSERT_TRUE(WaitFor([&] { return Recorded("new vandex started in appdir with []"); }, 10000));
  EXPECT_NE(ReadBytes(app_.File("vandex.exe")).find("VANDEX-TAG=new vandex"), std::string::npos);
  EXPECT_FALSE(win_test::Exists(app_.File("vandex.dll")));
  ExpectDump("expected_first_run.txt");
}

// A settings file that another program holds open without delete sharing (as a scanner
// or an indexer does for a moment) is waited for: released a second after the run
// reached it, the run completes as if nothing had held it.
TEST_F(UpdaterTest, SettingsFileHeldForAMomentIsWaitedFor) {
  MakeFullInstallation();
  CopyStandIn(app_.File("vandex.dll"), "new vandex");
  HANDLE held =
      CreateFileA(app_.File("vsxut.dba").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string trace = logs_.File("trace.txt");
  SetEnvironmentVariableA("VANDREL_TRACE", trace.c_str());
  Process update(app_.File("update.exe"), "9800", app_.path());
  SetEnvironmentVariableA("VANDREL_TRACE", nullptr);
  auto traced = [&](const char* text) { return ReadBytes(trace).find(text) != std::string::npos; };
  const bool reached = WaitFor([&] { return traced("step UpgradeSettingsFiles"); }, 30000);
  Sleep(1000);
  // The step after the settings files has not begun while the file is held.
  const bool held_up = !traced("step ProbeOrderSaddr");
  CloseHandle(held);
  ASSERT_TRUE(update.Started());
  ASSERT_TRUE(reached) << "the run never reached the settings files";
  EXPECT_TRUE(held_up) << "the run went past the held settings file";
  ASSERT_TRUE(update.Wait(kRunLimitMs)) << "update.exe did not end";
  ASSERT_TRUE(WaitFor([&] { return Recorded("new vandex started in appdir with []"); }, 10000));
  ExpectDump("expected_first_run.txt");
}

// Whether the tests run under wine, whose ntdll names its version.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// An application directory whose path is 250 characters long: every file the run makes
// there ("order.dba-wal", "vsxut.dba.new", ...) has a name of MAX_PATH characters or more.
// The run completes and the main application is started again.
TEST_F(UpdaterTest, ApplicationDirectoryOf250Characters) {
  MakeFullInstallation();
  CopyStandIn(app_.File("vandex.dll"), "new vandex");
  const std::wstring short_dir = platform::win32::WidePath(app_.Utf8Path());
  const std::wstring app_dir = win_test::DeepFolder(logs_, 250);
  // The installation moves there for the run, and back for the checks and the clean-up.
  win_test::MovedFolder moved(short_dir, app_dir);
  ASSERT_TRUE(moved.Moved());
  {
    // Started by its bare name from its own folder, the current one: the system takes no
    // longer name of a program to start (wine not even the verbatim one).
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(app_dir.c_str()));
    Process update(std::wstring(L"update.exe"), L"9800", L"");
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(update.Started()) << "error " << GetLastError();
    ASSERT_TRUE(update.Wait(kRunLimitMs)) << "update.exe did not end";
  }
  const bool started =
      WaitFor([&] { return Recorded("new vandex started in appdir with []"); }, 10000);
  // The started main application's working folder is the installation's.
  EndStartedStandIns();
  moved.MoveBack();
  ASSERT_FALSE(moved.Moved());
  ExpectDump("expected_first_run.txt");
  if (!started && UnderWine()) {
    GTEST_SKIP() << "the run completed, but the start of the main application is not checked "
                    "here: wine's shell turns the short name it is given back into the full "
                    "one in a buffer of MAX_PATH characters, which the 261 characters of "
                    "this one overflow, and then starts whatever the buffer holds";
  }
  EXPECT_TRUE(started) << "the main application was not started again";
}

TEST_F(UpdaterTest, OnlyTheUpperOfTwoMainWindowsIsAskedToQuit) {
  ScratchDir elsewhere;
  CopyStandIn(elsewhere.File("vandex.exe"), "lower vandex");
  CopyStandIn(app_.File("vandex.exe"), "upper vandex");
  Process lower(elsewhere.File("vandex.exe"), "", elsewhere.path());
  ASSERT_TRUE(lower.Started());
  lower.WaitIdle();
  Process upper(app_.File("vandex.exe"), "", app_.path());
  ASSERT_TRUE(upper.Started());
  upper.WaitIdle();
  std::vector<HWND> upper_window = win_test::WindowsOf(upper.Id(), "Vandrel");
  ASSERT_EQ(upper_window.size(), 1u);
  SetWindowPos(upper_window[0], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // No installation and no delivered executable: the run waits at its gate for ever once
  // the upper application has gone, which is all this test needs to see.
  Process update(app_.File("update.exe"), "9810", app_.path());
  ASSERT_TRUE(update.Started());
  EXPECT_TRUE(upper.Wait(10000)) << "the upper main application did not quit";
  Sleep(500);
  EXPECT_TRUE(lower.Running()) << "the lower main application quit too";
  EXPECT_EQ(win_test::WindowsOf(lower.Id(), "Vandrel").size(), 1u);
  EXPECT_TRUE(Recorded("upper vandex quit"));
  EXPECT_FALSE(Recorded("lower vandex quit"));
}

TEST_F(UpdaterTest, WatchdogWaitsForTheWindowThenStartsTheApplicationOnce) {
  CopyStandIn(app_.File("vandex.exe"), "vandex");
  Process vandex(app_.File("vandex.exe"), "", app_.path());
  ASSERT_TRUE(vandex.Started());
  vandex.WaitIdle();

  Process watchdog(app_.File("update.exe"), "2322", app_.path());
  ASSERT_TRUE(watchdog.Started());
  watchdog.WaitIdle();
  // Invisible and without a taskbar button: the application window has exactly the
  // tool-window style, and no window of the updater has any visible area.
  std::vector<HWND> own = win_test::WindowsOf(watchdog.Id(), "Tolmaris");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(GetWindowLongA(own[0], GWL_EXSTYLE), 0x80);
  for (HWND window : win_test::WindowsOf(watchdog.Id(), "")) {
    RECT box;
    GetWindowRect(window, &box);
    if (IsWindowVisible(window)) {
      EXPECT_EQ(box.right - box.left, 0);
    }
  }
  Sleep(1000);
  EXPECT_TRUE(watchdog.Running());
  EXPECT_EQ(Records(), (std::vector<std::string>{"vandex started in appdir with []"}));

  std::vector<HWND> window = win_test::WindowsOf(vandex.Id(), "Vandrel");
  ASSERT_EQ(window.size(), 1u);
  PostMessageA(window[0], WM_QUIT, 0, 0);
  ASSERT_TRUE(watchdog.Wait(10000)) << "the watchdog did not end";
  ASSERT_TRUE(WaitFor([&] { return Records().size() >= 3; }, 10000));
  Sleep(500);
  EXPECT_EQ(Records(), (std::vector<std::string>{"vandex started in appdir with []", "vandex quit",
                                                 "vandex started in appdir with [-h]"}));
}

}  // namespace
