// The user's regional settings on Linux ($XDG_CONFIG_HOME/Vandrel/international.ini) and
// the reload of the process formats on a settings change.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/format_settings.h"
#include "platform/user_locale.h"
#include "tests/support/recording_system_calls.h"
#include "tests/support/run_formats.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ReadFileIfExists;
using test_support::RecordingSystemCalls;
using test_support::TempDir;
using test_support::WriteFile;

// Points XDG_CONFIG_HOME (or, with `use_home`, HOME with XDG_CONFIG_HOME unset) at a
// scratch folder for one test, and restores the environment afterwards.
class ScopedConfigHome {
 public:
  // Both variables are saved before either changes, so each can be restored exactly: set again if
  // it was set, unset if it was not.
  ScopedConfigHome(const std::string& dir, bool use_home) {
    Save("XDG_CONFIG_HOME", xdg_);
    Save("HOME", home_);
    if (use_home) {
      unsetenv("XDG_CONFIG_HOME");
      setenv("HOME", dir.c_str(), 1);
    } else {
      setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
  }
  ~ScopedConfigHome() {
    Restore("XDG_CONFIG_HOME", xdg_);
    Restore("HOME", home_);
  }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    // An unset variable leaves the slot empty, which Restore turns back into unsetenv instead of
    // an empty value.
    if (const char* v = getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      setenv(name, slot->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> xdg_;
  std::optional<std::string> home_;
};

// Members are built in order: dir_, then env_ pointing XDG_CONFIG_HOME at its config folder, then
// file_ naming where the settings must land. They are destroyed in reverse, so the environment is
// restored before the folder goes. Tests that move the environment mid-way expect the shared
// locale_ to follow it.
class UserLocaleTest : public testing::Test {
 protected:
  TempDir dir_;
  ScopedConfigHome env_{dir_.path() + "config", false};
  std::string file_ = dir_.path() + "config/Vandrel/international.ini";
  platform::UserLocale& locale_ = platform::DefaultUserLocale();
};

TEST_F(UserLocaleTest, ShortDateDefaultsWhenNothingIsStored) {
  std::string format = "unchanged";
  // With no file, the read succeeds with the default, and reading must not create the file.
  ASSERT_TRUE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, "yyyy/M/d");
  EXPECT_FALSE(ReadFileIfExists(file_).has_value());
}

TEST_F(UserLocaleTest, WriteCreatesTheFileAndReadsBack) {
  locale_.WriteShortDate("yyyy/M/d");
  // The first write creates the folders and the file: a section header and the value in double
  // quotes, with CRLF endings.
  EXPECT_EQ(ReadFileIfExists(file_).value_or(""), "[International]\r\nsShortDate=\"yyyy/M/d\"\r\n");
  // Bytes outside ASCII are written and read back as given.
  locale_.WriteShortDate("d\xC4\xEA");
  std::string format;
  ASSERT_TRUE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, "d\xC4\xEA");
}

// A write that cannot be made says so and leaves the stored format as it was: the settings
// file read-only, or the configuration folder's place taken by a file.
TEST_F(UserLocaleTest, RefusedWriteFailsAndKeepsTheFormat) {
  ASSERT_TRUE(locale_.WriteShortDate("yyyy/M/d dddd"));
  // With only read bits left, the write must return false and the stored format must stay. The
  // second case points the configuration at a plain file, so no folder can be made below it.
  std::filesystem::permissions(file_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  EXPECT_FALSE(locale_.WriteShortDate("yyyy/M/d"));
  std::string format;
  ASSERT_TRUE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, "yyyy/M/d dddd");

  ScopedConfigHome blocked(dir_.path() + "blocked", false);
  WriteFile(dir_.path() + "blocked", "a file where the folder would be");
  EXPECT_FALSE(locale_.WriteShortDate("yyyy/M/d"));
}

TEST_F(UserLocaleTest, FormatsWithQuotesAndBlanksReadBackUnchanged) {
  // Single quotes, outer blanks and outer double quotes are what a reader that trims or unquotes
  // could alter; each must read back byte for byte.
  for (const std::string format : {"'Day 'd' of 'M'", " d/M ", "\"yyyy\""}) {
    locale_.WriteShortDate(format);
    std::string read;
    ASSERT_TRUE(locale_.ReadShortDate(read));
    EXPECT_EQ(read, format);
  }
}

TEST_F(UserLocaleTest, HandWrittenValueReads) {
  std::filesystem::create_directories(dir_.path() + "config/Vandrel");
  // Lower-case section and key names, LF endings, blanks around '=' and no quotes are all still
  // read.
  WriteFile(file_, "[international]\nsshortdate = yyyy/M/d dddd\n");
  std::string format;
  ASSERT_TRUE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, "yyyy/M/d dddd");
}

// A 31-byte format reads back. A 32-byte one makes the read fail and leaves the argument as it
// was.
TEST_F(UserLocaleTest, FormatOf32BytesOrMoreCannotBeRead) {
  const std::string fits(31, 'd');
  locale_.WriteShortDate(fits);
  std::string format;
  ASSERT_TRUE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, fits);

  locale_.WriteShortDate(std::string(32, 'd'));
  format = "before";
  EXPECT_FALSE(locale_.ReadShortDate(format));
  EXPECT_EQ(format, "before");
}

TEST_F(UserLocaleTest, HomeConfigFolderWhenXdgIsUnset) {
  // With XDG_CONFIG_HOME unset, the file goes under HOME's .config folder.
  ScopedConfigHome home(dir_.path() + "home", true);
  locale_.WriteShortDate("M/d/yyyy");
  EXPECT_EQ(ReadFileIfExists(dir_.path() + "home/.config/Vandrel/international.ini").value_or(""),
            "[International]\r\nsShortDate=\"M/d/yyyy\"\r\n");
}

// The first write makes the configuration folders: each is flushed into its parent before
// the settings file is put in it, and the file's new copy is flushed before the rename and
// its folder after, so the user's format outlasts a power cut once the write is done.
TEST_F(UserLocaleTest, WriteIntoNewFoldersReachesTheDiskInOrder) {
  RecordingSystemCalls calls;
  locale_.WriteShortDate("yyyy/M/d");
  EXPECT_TRUE(calls.DurablyRenamed(file_ + ".new", file_));
  using Call = RecordingSystemCalls::Call;
  const std::vector<Call>& made = calls.calls();
  // This gives the position of the first matching call, or the list's size when there is none, so
  // a missing mkdir or fsync cannot pass the comparisons below.
  auto index = [&made](const Call& call) {
    return std::find(made.begin(), made.end(), call) - made.begin();
  };
  const auto rename = index({"rename", RecordingSystemCalls::Normal(file_ + ".new"),
                             RecordingSystemCalls::Normal(file_)});
  for (const char* folder : {"config", "config/Vandrel"}) {
    SCOPED_TRACE(folder);
    const std::string path = dir_.path() + folder;
    // For config and config/Vandrel: the folder is made, then its parent is flushed, and that
    // flush comes before the rename of the new copy.
    const auto made_at = index({"mkdir", RecordingSystemCalls::Normal(path), ""});
    const auto flushed_at = index(
        {"fsync", RecordingSystemCalls::Normal(std::filesystem::path(path).parent_path().string()),
         ""});
    EXPECT_LT(made_at, flushed_at) << calls.Listing();
    EXPECT_LT(flushed_at, rename) << calls.Listing();
  }
}

TEST_F(UserLocaleTest, UserFormatsComeFromTheStoredSettings) {
  // With nothing stored: '/', yyyy/M/d and ':'.
  platform::FormatSettings defaults = locale_.UserFormats();
  EXPECT_EQ(defaults.date_separator, '/');
  EXPECT_EQ(defaults.short_date_format, "yyyy/M/d");
  EXPECT_EQ(defaults.time_separator, ':');

  locale_.WriteShortDate("d.M.yyyy");
  // The appended keys follow WriteShortDate's lines, so they fall in the International section,
  // the file's only section.
  WriteFile(file_, ReadFileIfExists(file_).value_or("") +
                       "sDate=.\r\nsTime=.\r\nsShortTime=H.mm\r\nsTimeFormat=H.mm.ss\r\n");
  platform::FormatSettings formats = locale_.UserFormats();
  EXPECT_EQ(formats.date_separator, '.');
  EXPECT_EQ(formats.short_date_format, "d.M.yyyy");
  EXPECT_EQ(formats.time_separator, '.');
  EXPECT_EQ(formats.short_time_format, "H.mm");
  EXPECT_EQ(formats.long_time_format, "H.mm.ss");
}

TEST_F(UserLocaleTest, SettingsChangeReloadsOnlyWhenTheOptionIsOn) {
  test_support::ScopedProcessFormats saved;
  locale_.WriteShortDate("d.M.yyyy");
  platform::ProcessFormats().short_date_format = "yyyy-MM-dd";

  // UpdateFormatSettings yields the option itself. When it is off, HandleSettingsChange returns
  // false and the process format keeps its value. When it is on, the format is reloaded from the
  // stored settings.
  platform::UpdateFormatSettings() = false;
  EXPECT_FALSE(platform::HandleSettingsChange(locale_));
  EXPECT_EQ(platform::ProcessFormats().short_date_format, "yyyy-MM-dd");

  platform::UpdateFormatSettings() = true;
  EXPECT_TRUE(platform::HandleSettingsChange(locale_));
  EXPECT_EQ(platform::ProcessFormats().short_date_format, "d.M.yyyy");
}

}  // namespace
