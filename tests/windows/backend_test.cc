// The Windows backend on the real system: the window walk and its title buffer, the
// application window's extended style, files with the system's own locking, the help
// page opened without sharing, CP936 conversion and the user's short date format.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/find_window.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/user_locale.h"
#include "platform/windows.h"
#include "settings/settings_files.h"
#include "settings/steps.h"
#include "tests/windows/win_test_util.h"

namespace {

// Top-level windows of this thread, destroyed afterwards.
class TestWindows {
 public:
  // Destroys every window Make recorded once the test is done with them.
  ~TestWindows() {
    for (HWND window : made_) DestroyWindow(window);
  }
  // A shown popup titled `title`, put on top of the Z order.
  HWND Make(const std::string& title) {
    // The static flag keeps the window class registration to once per process, shared by every
    // TestWindows instance.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA window_class{};
      window_class.lpfnWndProc = DefWindowProcA;
      window_class.hInstance = GetModuleHandleA(nullptr);
      window_class.lpszClassName = "VandrelTestWindow";
      RegisterClassA(&window_class);
      registered = true;
    }
    HWND window = CreateWindowExA(0, "VandrelTestWindow", title.c_str(), WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Each window is shown without activation and raised to the top of the Z order. The window
    // made last is therefore the first one a top-down walk of top-level windows meets.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    made_.push_back(window);
    return window;
  }

 private:
  // Every window Make created, in creation order, for the destructor to destroy.
  std::vector<HWND> made_;
};

// Converts a native handle into the platform handle type, so it can be compared with what the
// window walk returns.
platform::HWND Handle(HWND window) { return reinterpret_cast<platform::HWND>(window); }

// Only an exact, case-sensitive title counts, so "Vandrel 2", "vandrel" and "VandrelX" are passed
// over. Of the two exact matches, the later and upper one is found first. Once it is destroyed,
// the walk returns the lower one. The 30 is the title buffer length.
TEST(WindowWalkTest, FindsTheUpperOfTwoWindowsAndNoNearMiss) {
  TestWindows windows;
  windows.Make("Vandrel 2");
  windows.Make("vandrel");
  HWND lower = windows.Make("Vandrel");
  HWND upper = windows.Make("Vandrel");
  windows.Make("VandrelX");
  platform::WindowSystem& system = platform::DefaultWindowSystem();
  EXPECT_EQ(app::FindTopLevelWindow(system, "Vandrel", 30), Handle(upper));
  DestroyWindow(upper);
  EXPECT_EQ(app::FindTopLevelWindow(system, "Vandrel", 30), Handle(lower));
}

// A 47-character title read into a 30-byte buffer yields 29 characters plus the terminator:
// "Vandrel" and 22 x's. That cut text still differs from "Vandrel", so the walk returns 0.
TEST(WindowWalkTest, TitleLongerThanTheBufferIsCutAndNotMatched) {
  TestWindows windows;
  windows.Make("Vandrel" + std::string(40, 'x'));
  char buffer[30];
  platform::WindowSystem& system = platform::DefaultWindowSystem();
  // The window just made sits at the top of the Z order, so it is the first top-level window.
  platform::HWND first = system.FirstTopLevelWindow();
  EXPECT_EQ(system.GetWindowText(first, buffer, 30), 29);
  EXPECT_EQ(std::string(buffer), "Vandrel" + std::string(22, 'x'));
  EXPECT_EQ(app::FindTopLevelWindow(system, "Vandrel", 30), 0u);
}

TEST(WindowWalkTest, QuitMessageReachesTheWindowsThread) {
  TestWindows windows;
  HWND window = windows.Make("Vandrel");
  // The quit message lands in the queue of the thread that owns the window, which is this test's
  // thread. The peek, filtered to that window and WM_QUIT, removes it and checks exit code 0 in
  // wParam.
  platform::DefaultWindowSystem().PostQuitMessage(Handle(window));
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, window, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 0u);
}

// Two other extended-style bits are set first. SetExStyle must replace the style rather than add
// to it, so only the value passed remains afterwards.
TEST(WindowWalkTest, ExtendedStyleIsReplacedWhole) {
  platform::WindowSystem& system = platform::DefaultWindowSystem();
  platform::HWND application = system.ApplicationWindow();
  ASSERT_NE(application, 0u);
  HWND native = reinterpret_cast<HWND>(application);
  SetWindowLongA(native, GWL_EXSTYLE, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE);
  // The tool-window style (the platform's constant shares its name with the system's macro).
  system.SetExStyle(application, 0x80);
  EXPECT_EQ(GetWindowLongA(native, GWL_EXSTYLE), 0x80);
}

// While the copied executable runs, its image is held by the system, so DeleteFile fails and the
// file stays. Quitting its one "Vandrel" window ends the process. WaitFor then repeats the
// deletion for up to 5000 ms until it succeeds.
TEST(FilesTest, RunningExecutableCannotBeDeletedUntilItEnds) {
  win_test::ScratchDir dir;
  const std::string exe = dir.File("vandex.exe");
  ASSERT_TRUE(CopyFileA((win_test::BinDir() + "vandex.exe").c_str(), exe.c_str(), FALSE));
  platform::FileSystem& files = platform::DefaultFileSystem();
  {
    win_test::Process vandex(exe, "", dir.path());
    ASSERT_TRUE(vandex.Started());
    vandex.WaitIdle();
    EXPECT_FALSE(files.DeleteFile(exe));
    EXPECT_TRUE(files.FileExists(exe));
    std::vector<HWND> windows = win_test::WindowsOf(vandex.Id(), "Vandrel");
    ASSERT_EQ(windows.size(), 1u);
    PostMessageA(windows[0], WM_QUIT, 0, 0);
    EXPECT_TRUE(vandex.Wait(10000));
  }
  EXPECT_TRUE(win_test::WaitFor([&] { return files.DeleteFile(exe); }, 5000));
  EXPECT_FALSE(files.FileExists(exe));
}

// RenameFile refuses an existing target and a missing source. CopyFile with true refuses an
// existing target, while false replaces it. DeleteFile fails on a folder. ExtractFilePath keeps
// the trailing backslash, and NativePath leaves a backslash path as it is.
TEST(FilesTest, RenameNeverReplacesAndCopyHonoursFailIfExists) {
  win_test::ScratchDir dir;
  platform::FileSystem& files = platform::DefaultFileSystem();
  win_test::WriteBytes(dir.File("vandex.dll"), "new");
  win_test::WriteBytes(dir.File("vandex.exe"), "old");
  EXPECT_FALSE(files.RenameFile(dir.File("vandex.dll"), dir.File("vandex.exe")));
  EXPECT_EQ(win_test::ReadBytes(dir.File("vandex.exe")), "old");
  EXPECT_FALSE(files.RenameFile(dir.File("missing"), dir.File("other")));
  EXPECT_FALSE(files.CopyFile(dir.File("vandex.dll"), dir.File("vandex.exe"), true));
  EXPECT_EQ(win_test::ReadBytes(dir.File("vandex.exe")), "old");
  EXPECT_TRUE(files.CopyFile(dir.File("vandex.dll"), dir.File("vandex.exe"), false));
  EXPECT_EQ(win_test::ReadBytes(dir.File("vandex.exe")), "new");
  EXPECT_TRUE(files.DeleteFile(dir.File("vandex.exe")));
  EXPECT_TRUE(files.RenameFile(dir.File("vandex.dll"), dir.File("vandex.exe")));
  EXPECT_FALSE(files.DeleteFile(dir.path()));
  EXPECT_EQ(platform::ExtractFilePath("C:\\app\\update.exe"), "C:\\app\\");
  EXPECT_EQ(platform::NativePath("help\\help.html"), "help\\help.html");
}

// A file another handle holds without write sharing (as the image of a running program
// is held) is in use; the same file free, or a missing one, is not.
TEST(FilesTest, FileInUseWhileAnotherHandleDeniesWriting) {
  win_test::ScratchDir dir;
  const std::string exe = dir.File("vandex.exe");
  win_test::WriteBytes(exe, "MZ");
  platform::FileSystem& files = platform::DefaultFileSystem();
  // The file is opened for reading with read sharing only, so any open asking for write access is
  // refused while this handle lives. FileInUse must report true then and false once the handle is
  // closed.
  HANDLE held = CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files.FileInUse(exe));
  CloseHandle(held);
  EXPECT_FALSE(files.FileInUse(exe));
  // Checks that FileInUse left the file in place rather than removing it.
  EXPECT_TRUE(files.FileExists(exe)) << "the check changed the file";
  EXPECT_FALSE(files.FileInUse(dir.File("missing.exe")));
}

// Another program's handle without delete sharing, closed after a moment on a thread of its
// own, as a scanner or an indexer holds a file.
class HeldFile {
 public:
  // Opens the file for reading with the given share mode. Without FILE_SHARE_DELETE in it,
  // deletes, renames and replacements by others are refused while the handle is open. A failed
  // open leaves INVALID_HANDLE_VALUE, which Held reports.
  HeldFile(const std::string& path, DWORD share) {
    handle_ = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Joins the releaser first, so handle_ is read only after the thread has finished writing it.
  // After a release it is INVALID_HANDLE_VALUE and is not closed a second time.
  ~HeldFile() {
    if (releaser_.joinable()) releaser_.join();
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes the handle on a separate thread after the delay. This lets the call under test, blocked
  // on the test's own thread, keep retrying and then succeed.
  void ReleaseAfter(DWORD milliseconds) {
    releaser_ = std::thread([this, milliseconds] {
      Sleep(milliseconds);
      CloseHandle(handle_);
      handle_ = INVALID_HANDLE_VALUE;
    });
  }

 private:
  // Written by the releaser thread; the destructor reads it only after the join.
  HANDLE handle_;
  std::thread releaser_;
};

// A deletion, a rename and a replacement (the file's own, and the INI store's) that another
// handle blocks succeed once it is closed a moment later; held for good, each fails in the
// end and changes nothing.
TEST(FilesTest, FileHeldByAnotherHandleIsWaitedForAWhile) {
  // Each case pairs an action with a check of its effect on disk. Each runs twice: once with the
  // holder released after 500 ms and once held throughout.
  struct Case {
    const char* name;
    std::function<bool(const win_test::ScratchDir&)> act;
    std::function<bool(const win_test::ScratchDir&)> done;
  };
  platform::FileSystem& files = platform::DefaultFileSystem();
  platform::ProfileStore& store = platform::DefaultProfileStore();
  const std::vector<Case> cases = {
      {"delete", [&](const auto& d) { return files.DeleteFile(d.File("held.ini")); },
       [](const auto& d) { return !win_test::Exists(d.File("held.ini")); }},
      {"rename", [&](const auto& d) { return files.RenameFile(d.File("held.ini"), d.File("to")); },
       [](const auto& d) { return win_test::ReadBytes(d.File("to")) == "old"; }},
      {"copy over",
       [&](const auto& d) { return files.CopyFile(d.File("new"), d.File("held.ini"), false); },
       [](const auto& d) { return win_test::ReadBytes(d.File("held.ini")) == "new"; }},
      {"INI replacement",
       [&](const auto& d) { return store.ReplaceFile(d.File("held.ini"), "new"); },
       [](const auto& d) { return win_test::ReadBytes(d.File("held.ini")) == "new"; }},
  };
  for (const Case& c : cases) {
    for (const bool released : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (released ? ", released" : ", held for good"));
      win_test::ScratchDir dir;
      win_test::WriteBytes(dir.File("held.ini"), "old");
      win_test::WriteBytes(dir.File("new"), "new");
      bool result = false;
      {
        // Read and write sharing without delete sharing makes the system refuse deleting, renaming
        // or replacing held.ini, while plain reads and writes still pass.
        HeldFile held(dir.File("held.ini"), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(held.Held());
        // Released 500 ms in, the action must still be retrying at that point to succeed; held for
        // good, it must give up and return false.
        if (released) held.ReleaseAfter(500);
        result = c.act(dir);
      }
      EXPECT_EQ(result, released);
      EXPECT_EQ(c.done(dir), released);
      // A failed action must leave the original content; for the rename this also shows held.ini
      // was not moved.
      if (!released) {
        EXPECT_EQ(win_test::ReadBytes(dir.File("held.ini")), "old");
      }
    }
  }
}

// A read-only file is deleted as any other; one that cannot be deleted (the image of a
// running program) keeps its attribute, and is refused without waiting for it.
TEST(FilesTest, ReadOnlyFileIsDeletedAndARunningOneKeepsItsAttribute) {
  // The read-only attribute alone does not stop DeleteFile. For a running image the deletion is
  // refused, and the read-only bit is still set afterwards.
  win_test::ScratchDir dir;
  platform::FileSystem& files = platform::DefaultFileSystem();
  win_test::WriteBytes(dir.File("notice.ini"), "[news]");
  ASSERT_TRUE(SetFileAttributesA(dir.File("notice.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(files.DeleteFile(dir.File("notice.ini")));
  EXPECT_FALSE(win_test::Exists(dir.File("notice.ini")));

  const std::string exe = dir.File("vandex.exe");
  ASSERT_TRUE(CopyFileA((win_test::BinDir() + "vandex.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_READONLY));
  win_test::Process vandex(exe, "", dir.path());
  ASSERT_TRUE(vandex.Started());
  vandex.WaitIdle();
  EXPECT_FALSE(files.DeleteFile(exe));
  EXPECT_EQ(GetFileAttributesA(exe.c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  std::vector<HWND> windows = win_test::WindowsOf(vandex.Id(), "Vandrel");
  ASSERT_EQ(windows.size(), 1u);
  PostMessageA(windows[0], WM_QUIT, 0, 0);
  ASSERT_TRUE(vandex.Wait(10000));
  // Once the process has ended, the still read-only image is deleted within the retry window.
  EXPECT_TRUE(win_test::WaitFor([&] { return files.DeleteFile(exe); }, 5000));
}

// Verbatim names for long paths: made from drive and UNC paths, "." and ".." resolved and
// '/' turned into a backslash first; relative, device and verbatim names left alone; and back.
TEST(FilesTest, VerbatimPathsAndBack) {
  struct Case {
    const wchar_t* path;
    const wchar_t* verbatim;
  };
  // A worked example: "C:\app\.\old\..\order.dba" drops ".", then "old\..", giving
  // "\\?\C:\app\order.dba". A UNC path gets "\\?\UNC\" in place of its leading "\\". A name
  // already verbatim keeps even its "..".
  const Case cases[] = {
      {L"C:\\app\\update.exe", L"\\\\?\\C:\\app\\update.exe"},
      {L"C:\\app\\.\\old\\..\\order.dba", L"\\\\?\\C:\\app\\order.dba"},
      {L"C:/app/rept/dict.rmd", L"\\\\?\\C:\\app\\rept\\dict.rmd"},
      {L"\\\\server\\share\\app\\notice.ini", L"\\\\?\\UNC\\server\\share\\app\\notice.ini"},
      {L"notice.ini", L"notice.ini"},
      {L"\\\\?\\C:\\app\\..", L"\\\\?\\C:\\app\\.."},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::win32::VerbatimPath(c.path), c.verbatim);
  }
  // PlainPath strips the prefix, turns "\\?\UNC\" back into a leading "\\", and returns a plain
  // path unchanged.
  EXPECT_EQ(platform::win32::PlainPath(L"\\\\?\\C:\\app\\x"), L"C:\\app\\x");
  EXPECT_EQ(platform::win32::PlainPath(L"\\\\?\\UNC\\server\\share\\x"), L"\\\\server\\share\\x");
  EXPECT_EQ(platform::win32::PlainPath(L"C:\\app"), L"C:\\app");
  // Only a long path is made verbatim on its way to the wide functions.
  const std::string folder = "C:\\" + std::string(240, 'd') + "\\";
  // The 257-character path (3 + 240 + 1 + 13) gets the verbatim prefix, while the short one passes
  // through as it is.
  EXPECT_EQ(platform::win32::WidePath("C:\\app\\x"), L"C:\\app\\x");
  EXPECT_EQ(platform::win32::WidePath(folder + "order.dba-wal"),
            L"\\\\?\\C:\\" + std::wstring(240, L'd') + L"\\order.dba-wal");
}

// The page is held open for writing with read sharing only. LastWriteTime opens it without
// sharing, so it gets no value until the handle is closed. The expected 1509105600 is the set UTC
// time in Unix seconds, so any local-time shift would show as whole hours.
TEST(HelpPageTest, LastWriteTimeIsUtcAndAFileHeldOpenIsNotOpened) {
  win_test::ScratchDir dir;
  const std::string page = dir.File("help.html");
  win_test::WriteBytes(page, "<html></html>");
  HANDLE file = CreateFileA(page.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // 2017-10-27 12:00:00 UTC.
  SYSTEMTIME utc{2017, 10, 5, 27, 12, 0, 0, 0};
  FILETIME written;
  SystemTimeToFileTime(&utc, &written);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));

  platform::FileSystem& files = platform::DefaultFileSystem();
  EXPECT_FALSE(files.LastWriteTime(page).has_value()) << "opened although another handle holds it";
  CloseHandle(file);

  auto time = files.LastWriteTime(page);
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count(),
            1509105600);
  EXPECT_TRUE(settings::IsOutdatedHelpPage(*time));
  // A missing file also yields no value.
  EXPECT_FALSE(files.LastWriteTime(dir.File("missing.html")).has_value());
}

// A page last written before 1970 is dated like any other: 1965-05-05 is outdated.
TEST(HelpPageTest, PageFromBefore1970IsOutdated) {
  // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds; the
  // day of week is ignored by SystemTimeToFileTime.
  SYSTEMTIME utc{1965, 5, 3, 5, 8, 0, 0, 0};
  FILETIME written;
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &written));
  // The shift and OR rebuild the 64-bit tick count. After the offset is subtracted it is negative
  // here, and dividing by 10000000 gives whole seconds, truncated toward zero.
  const long long unix_ticks =
      (static_cast<long long>(written.dwHighDateTime) << 32 | written.dwLowDateTime) -
      116444736000000000LL;  // 100 ns ticks from 1601-01-01 to 1970-01-01
  const std::chrono::sys_seconds time(std::chrono::seconds(unix_ticks / 10000000));
  EXPECT_TRUE(settings::IsOutdatedHelpPage(time));
}

// Both directions go through the system conversion. An empty string stays empty, and input not
// valid in the source encoding throws platform::Exception.
TEST(TextTest, Cp936ThroughTheSystemConversion) {
  EXPECT_EQ(platform::Utf8ToCp936("程序更新中..."), "\xB3\xCC\xD0\xF2\xB8\xFC\xD0\xC2\xD6\xD0...");
  EXPECT_EQ(platform::Cp936ToUtf8("\xB5\xE7\xD7\xD3"), "电子");
  EXPECT_EQ(platform::Utf8ToCp936(""), "");
  EXPECT_THROW(platform::Cp936ToUtf8("\xFF\x80"), platform::Exception);
  EXPECT_THROW(platform::Utf8ToCp936("\xC3"), platform::Exception);
  // A character outside CP936 fails rather than turning into '?'.
  EXPECT_THROW(platform::Utf8ToCp936("\xF0\x9F\x98\x80"), platform::Exception);
}

// A user short date format before normalising and the one expected after it.
struct ShortDateCase {
  const char* before;
  const char* after;
};

class ShortDateTest : public ::testing::TestWithParam<ShortDateCase> {};

// From "dddd" on, the weekday part is cut along with the space before it. So "yyyy/M/d dddd"
// becomes "yyyy/M/d", and "d dddd MMMM yyyy" keeps only "d". Upper-case "DDDD" is not recognised
// and stays.
TEST_P(ShortDateTest, WeekdayPartLeavesTheUsersFormat) {
  win_test::SavedShortDate saved;
  win_test::SetUserShortDate(GetParam().before);
  settings::NormaliseDateFormats(platform::DefaultUserLocale());
  EXPECT_EQ(win_test::UserShortDate(), GetParam().after);
  // The process formats are the run's own afterwards, whatever the user's are.
  EXPECT_EQ(platform::ProcessFormats().short_date_format, "yyyy-MM-dd");
  // Parsing succeeds only because the process format was set to the run's own, whatever the user's
  // format became.
  EXPECT_NO_THROW(platform::StrToDateTime("2010-01-01 00:00:00"));
}

INSTANTIATE_TEST_SUITE_P(Formats, ShortDateTest,
                         ::testing::Values(ShortDateCase{"yyyy/M/d dddd", "yyyy/M/d"},
                                           ShortDateCase{"yyyy-MM-dd dddd", "yyyy-MM-dd"},
                                           ShortDateCase{"d dddd MMMM yyyy", "d"},
                                           ShortDateCase{"yyyy/M/d DDDD", "yyyy/M/d DDDD"},
                                           ShortDateCase{"yyyy/M/d", "yyyy/M/d"}));

// ReadShortDate reads into a 32-byte buffer. A 31-character format plus the terminator fits. With
// 32 characters the read reports failure instead of returning a cut format.
TEST(UserLocaleTest, FormatOf32BytesDoesNotFitTheBuffer) {
  win_test::SavedShortDate saved;
  platform::UserLocale& locale = platform::DefaultUserLocale();
  win_test::SetUserShortDate(std::string(31, 'd'));
  std::string format;
  ASSERT_TRUE(locale.ReadShortDate(format));
  EXPECT_EQ(format, std::string(31, 'd'));
  win_test::SetUserShortDate(std::string(32, 'd'));
  EXPECT_FALSE(locale.ReadShortDate(format));
}

}  // namespace
