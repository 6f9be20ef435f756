// The program on a Windows whose ANSI code page is not 936 (1252, Western Europe), where
// the ANSI functions cannot carry Chinese text: the user's short date format with Chinese
// literal text, the backup password from the environment, and the error box that names a
// settings file in a folder with a Chinese name. Its own ctest entry runs these under
// wine in such a locale.
#include <gtest/gtest.h>

#include <string>

#include "platform/user_locale.h"
#include "platform/win32/win32_api.h"
#include "settings/steps.h"
#include "tests/support/databases.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/win_test_util.h"
#include "upgrade/run.h"

namespace {

using win_test::ScratchDir;

class Cp1252Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetACP(), 1252u) << "these tests need a locale of code page 1252";
  }
};

std::wstring UserShortDate() {
  wchar_t buffer[256] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, 256);
  return buffer;
}

// The short date format as stored in the user's regional settings.
std::wstring StoredShortDate() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  const LONG result = RegQueryValueExW(key, L"sShortDate", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

TEST_F(Cp1252Test, ShortDateWithChineseLiteralTextIsKeptExactly) {
  const std::wstring saved = UserShortDate();
  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, L"yyyy'年'M'月'd'日' dddd"));
  settings::NormaliseDateFormats(platform::DefaultUserLocale());
  EXPECT_EQ(StoredShortDate(), L"yyyy'年'M'月'd'日'");
  EXPECT_EQ(UserShortDate(), L"yyyy'年'M'月'd'日'");
  SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, saved.c_str());
}

// The password is taken exactly, in characters of neither code page, and leaves the
// environment that started programs would inherit.
TEST_F(Cp1252Test, BackupPasswordComesWholeFromTheEnvironment) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"VANDREL_BACKUP_PASSWORD", L"密码ő €; \"x\""));
  const upgrade::RunSettings settings = upgrade::LoadRunSettings();
  EXPECT_EQ(settings.backup_password, "密码ő €; \"x\"");
  EXPECT_EQ(GetEnvironmentVariableW(L"VANDREL_BACKUP_PASSWORD", nullptr, 0), 0u);
}

// vsxut.dba read-only: its first write fails (a read-only settings file stays refused,
// as the profile functions refuse it) and the error box names the file, folder included,
// in the characters it has.
TEST_F(Cp1252Test, ErrorBoxNamesAChinesePathAsItIs) {
  ScratchDir staging;
  test_support::MakeInstallation(staging.Utf8Path(), "full_run");
  for (const std::string& name : test_support::RunSettingsFiles()) {
    win_test::WriteBytes(staging.File(name),
                         test_support::ApplicationText(test_support::ReadFile(
                             test_support::FixturePath("full_run/files/" + name))));
  }
  win_test::WriteBytes(staging.File("print.dll"), "print");
  ASSERT_TRUE(CopyFileA((win_test::BinDir() + "update_test_build.exe").c_str(),
                        staging.File("update.exe").c_str(), FALSE));
  const std::string settings_before = win_test::ReadBytes(staging.File("vsxut.dba"));
  ASSERT_TRUE(SetFileAttributesA(staging.File("vsxut.dba").c_str(), FILE_ATTRIBUTE_READONLY));

  ScratchDir parent;
  const std::wstring app_dir = platform::win32::WidePath(parent.Utf8Path()) + L"安装目录";
  win_test::MovedFolder moved(platform::win32::WidePath(staging.Utf8Path()), app_dir);
  ASSERT_TRUE(moved.Moved());
  std::wstring text;
  {
    win_test::Process update(app_dir + L"\\update.exe", L"9800", app_dir + L"\\");
    ASSERT_TRUE(update.Started());
    HWND box = nullptr;
    ASSERT_TRUE(win_test::WaitFor(
        [&] {
          for (HWND window : win_test::WindowsOf(update.Id(), "Tolmaris")) {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) == L"#32770") box = window;
          }
          return box != nullptr;
        },
        30000))
        << "no error box";
    wchar_t buffer[1024] = {};
    GetWindowTextW(GetDlgItem(box, 0xFFFF), buffer, 1024);
    text = buffer;
  }
  EXPECT_EQ(text, L"Unable to write to " + app_dir + L"\\vsxut.dba");
  moved.MoveBack();
  EXPECT_EQ(win_test::ReadBytes(staging.File("vsxut.dba")), settings_before);
}

}  // namespace
