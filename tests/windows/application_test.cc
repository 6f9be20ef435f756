// The application object on the real message loop: timers tick through the window
// system's timer messages, the quit message and the main form's close end the loop, and
// the settings-change announcement reloads the process formats while the option is on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/application.h"
#include "platform/form.h"
#include "platform/format_settings.h"
#include "platform/timer.h"
#include "platform/user_locale.h"
#include "tests/windows/win_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

// The handler counts ticks and closes the hidden form on the fifth. Run must end there: a sixth
// tick would mean the loop outlived the close, and an early close would fail the elapsed-time
// check.
TEST(MessageLoopTest, TimerTicksUntilTheMainFormCloses) {
  platform::TApplication application;
  platform::TForm form(application);
  form.Visible = false;
  platform::TTimer timer(application);
  timer.SetInterval(20);
  int ticks = 0;
  timer.OnTimer = [&] {
    if (++ticks == 5) form.Close();
  };
  timer.SetEnabled(true);
  const Clock::time_point start = Clock::now();
  application.Run();
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(application.Terminated());
  // Five whole intervals, never early (wine's timer resolution allows some lateness).
  EXPECT_GE(elapsed, std::chrono::milliseconds(95));
}

// The 10 ms timer switches itself off inside its first handler while the 60 ms timer keeps the
// loop running. If disabling did not stop it, about five more ticks of the first timer would land
// before the second timer closes the form.
TEST(MessageLoopTest, TimerSwitchedOffInItsHandlerTicksNoMore) {
  platform::TApplication application;
  platform::TForm form(application);
  form.Visible = false;
  platform::TTimer first(application);
  platform::TTimer second(application);
  first.SetInterval(10);
  second.SetInterval(60);
  int first_ticks = 0;
  first.OnTimer = [&] {
    ++first_ticks;
    first.SetEnabled(false);
  };
  second.OnTimer = [&] { form.Close(); };
  first.SetEnabled(true);
  second.SetEnabled(true);
  application.Run();
  EXPECT_EQ(first_ticks, 1);
}

// A quit message posted to the application window from the first tick ends Run with no form
// closed. So the handler runs exactly once and Terminated reports true.
TEST(MessageLoopTest, QuitMessageEndsTheLoop) {
  platform::TApplication application;
  platform::TForm form(application);
  form.Visible = false;
  platform::TTimer timer(application);
  timer.SetInterval(20);
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    platform::WindowSystem& windows = platform::DefaultWindowSystem();
    windows.PostQuitMessage(windows.ApplicationWindow());
  };
  timer.SetEnabled(true);
  application.Run();
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(application.Terminated());
}

// The user's format and the process format are set to differ, then the settings-change
// announcement is sent twice. With UpdateFormatSettings false the process value stays; with it
// true the user's value is reloaded into the process formats.
TEST(MessageLoopTest, SettingsChangeReloadsFormatsOnlyWhileTheOptionIsOn) {
  win_test::SavedShortDate saved;
  win_test::SetUserShortDate("yyyy/M/d");
  HWND window = reinterpret_cast<HWND>(platform::DefaultWindowSystem().ApplicationWindow());
  platform::ProcessFormats().short_date_format = "yyyy-MM-dd";
  platform::UpdateFormatSettings() = false;
  // SendMessageA returns only after the window procedure has handled the message, so the check on
  // the next line already sees its effect.
  SendMessageA(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
  EXPECT_EQ(platform::ProcessFormats().short_date_format, "yyyy-MM-dd");
  platform::UpdateFormatSettings() = true;
  SendMessageA(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
  EXPECT_EQ(platform::ProcessFormats().short_date_format, "yyyy/M/d");
}

}  // namespace
