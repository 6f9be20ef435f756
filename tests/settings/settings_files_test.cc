// The settings-file step on a scratch application directory: the help page dates, the
// news gate, the dictionary copy, vsxut.dba and notice.ini, compared as whole files.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "settings/settings_files.h"
#include "settings/steps.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/recording_form.h"
#include "tests/support/recording_system_calls.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"

namespace {

using settings_test::CountingProfileStore;
using settings_test::Gbk;
using test_support::ReadFileIfExists;
using test_support::TempDir;
using test_support::WriteFile;

// The region items as the step writes them, in CP936, after a [secm] header of its own.
std::string RegionItemsSection() {
  return "[secm]\r\n" + Gbk("item0=不含-新疆，西藏\r\nitem1=包含-新疆，西藏\r\n") +
         Gbk("item2=不含-新疆，西藏，青海\r\nitem3=包含-新疆，西藏，青海\r\n");
}

// A vsxut.dba whose region items are already in place, so the step only adds f2ck2.
const std::string kSecmDone = "[secm]\r\ncount=1\r\nitem0=" + Gbk("不含-新疆") + "\r\n";
const std::string kPacid = "[pacid]\r\nf2ck2=1\r\n";

class SettingsFilesTest : public testing::Test {
 protected:
  bool Run(const std::string& start_param = "9800") {
    return settings::UpgradeSettingsFiles(dir_.path(), start_param, form_);
  }
  std::optional<std::string> File(const std::string& name) {
    return ReadFileIfExists(dir_.File(name));
  }

  TempDir dir_;
  test_support::RecordingForm form_;
};

// ---- Help page -------------------------------------------------------------------------

struct HelpCase {
  const char* name;
  int year, month, day, hour, minute;  // the last-write time in UTC
  bool deleted;
  const char* tz = nullptr;  // the process's time zone during the step, when set
};

class HelpPageTest : public SettingsFilesTest, public testing::WithParamInterface<HelpCase> {};

TEST_P(HelpPageTest, DeletedOnlyWhenDatedUpTo20171027InUtc) {
  const HelpCase& c = GetParam();
  std::filesystem::create_directory(dir_.File("help"));
  const std::string page = dir_.File("help/help.html");
  WriteFile(page, "<html></html>");
  std::tm tm{};
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  timespec times[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), times, 0), 0);

  std::optional<std::string> saved_tz;
  if (const char* tz = getenv("TZ")) saved_tz = tz;
  if (c.tz != nullptr) setenv("TZ", c.tz, 1);
  tzset();
  const bool go_on = Run();
  if (saved_tz) {
    setenv("TZ", saved_tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  EXPECT_TRUE(go_on);
  EXPECT_EQ(!std::filesystem::exists(page), c.deleted);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, HelpPageTest,
    testing::Values(HelpCase{"On20171027", 2017, 10, 27, 12, 0, true},
                    HelpCase{"LastSecondOf20171027", 2017, 10, 27, 23, 59, true},
                    HelpCase{"On20150305", 2015, 3, 5, 8, 0, true},
                    HelpCase{"On20170930", 2017, 9, 30, 8, 0, true},
                    HelpCase{"On20171028", 2017, 10, 28, 0, 0, false},
                    HelpCase{"On20161115", 2016, 11, 15, 8, 0, false},
                    HelpCase{"On20161030", 2016, 10, 30, 8, 0, false},
                    HelpCase{"On20180101", 2018, 1, 1, 0, 0, false},
                    HelpCase{"On19650505", 1965, 5, 5, 8, 0, true},
                    // Beyond the nanosecond clock's last year (2262), up to ext4's limit.
                    HelpCase{"On23000505", 2300, 5, 5, 8, 0, false},
                    HelpCase{"On24460505", 2446, 5, 5, 8, 0, false},
                    // 2017-10-28 02:00 at eight hours ahead of UTC is 2017-10-27 in UTC.
                    HelpCase{"LocalDayAfterUtcDay", 2017, 10, 27, 18, 0, true, "CST-8"},
                    // 2017-10-28 02:00 UTC is still 2017-10-27 at eight hours behind.
                    HelpCase{"UtcDayAfterLocalDay", 2017, 10, 28, 2, 0, false, "PST8"}),
    [](const testing::TestParamInfo<HelpCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(SettingsFilesTest, HelpPageHeldLockedStays) {
  std::filesystem::create_directory(dir_.File("help"));
  const std::string page = dir_.File("help/help.html");
  WriteFile(page, "x");
  timespec times[2] = {{1262304000, 0}, {1262304000, 0}};  // 2010-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
  int fd = open(page.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(Run());
  close(fd);
  EXPECT_TRUE(std::filesystem::exists(page));
}

// A FIFO at the help page's name is no page: the step neither hangs on it nor removes it.
TEST_F(SettingsFilesTest, HelpPageThatIsAFifoIsLeftAlone) {
  std::filesystem::create_directory(dir_.File("help"));
  const std::string page = dir_.File("help/help.html");
  ASSERT_EQ(mkfifo(page.c_str(), 0644), 0);
  timespec times[2] = {{1262304000, 0}, {1262304000, 0}};  // 2010-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
  EXPECT_TRUE(Run());
  EXPECT_TRUE(std::filesystem::exists(page));
}

// ---- News gate -------------------------------------------------------------------------

struct GateCase {
  const char* name;
  const char* news;  // the [news] item text; nullptr: notice.ini does not exist
  const char* start_param;
  bool go_on;
  int timer1_enabled;
  int form_closed;
};

class NewsGateTest : public SettingsFilesTest, public testing::WithParamInterface<GateCase> {};

TEST_P(NewsGateTest, StopsCurrentInstallationsForRelaunchOrNoArgument) {
  const GateCase& c = GetParam();
  std::string notice;
  if (c.news != nullptr) {
    notice = std::string("[news]\r\nitem=") + c.news + "\r\n";
    WriteFile(dir_.File("notice.ini"), notice);
  }
  WriteFile(dir_.File("dict.rmd"), "dictionary");
  std::filesystem::create_directory(dir_.File("rept"));

  test_support::ScopedRunTrace trace;
  EXPECT_EQ(Run(c.start_param), c.go_on);
  // The run trace holds the decision first, before any write of the step.
  const std::string decision = c.go_on            ? "the run goes on"
                               : c.timer1_enabled ? "the run stops, Timer1 on"
                                                  : "the run stops, the form closes";
  ASSERT_FALSE(trace.Events().empty());
  EXPECT_TRUE(std::regex_match(
      trace.Events().front(), std::regex("news gate: \\[news\\] item = -?[0-9]+, .*: " + decision)))
      << trace.Events().front();
  EXPECT_EQ(form_.timer1_enabled, c.timer1_enabled);
  EXPECT_EQ(form_.form_closed, c.form_closed);
  EXPECT_EQ(form_.terminated, 0);
  if (c.go_on) {
    EXPECT_EQ(File("notice.ini").value_or(""), notice + "[login]\r\nupdate=1\r\n");
    EXPECT_EQ(File("rept/dict.rmd").value_or(""), "dictionary");
    EXPECT_TRUE(File("vsxut.dba").has_value());
  } else {
    EXPECT_EQ(File("notice.ini").value_or(""), notice);
    EXPECT_FALSE(File("rept/dict.rmd").has_value());
    EXPECT_FALSE(File("vsxut.dba").has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Values, NewsGateTest,
                         testing::Values(GateCase{"NoticeMissing", nullptr, "", true, 0, 0},
                                         GateCase{"At730NoArgument", "730", "", true, 0, 0},
                                         GateCase{"At730Relaunch", "730", "9810", true, 0, 0},
                                         GateCase{"At731NoArgument", "731", "", false, 0, 1},
                                         GateCase{"At731Relaunch9810", "731", "9810", false, 1, 0},
                                         GateCase{"At731Relaunch9800", "731", "9800", true, 0, 0},
                                         GateCase{"At731OtherArgument", "731", "x", true, 0, 0},
                                         GateCase{"HexadecimalIs731", "0x2DB", "", false, 0, 1},
                                         GateCase{"NotANumberIsZero", "high", "", true, 0, 0}),
                         [](const testing::TestParamInfo<GateCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---- Dictionary copy -------------------------------------------------------------------

TEST_F(SettingsFilesTest, DictionaryReplacesTheCopyInRept) {
  WriteFile(dir_.File("dict.rmd"), "new dictionary");
  std::filesystem::create_directory(dir_.File("rept"));
  WriteFile(dir_.File("rept/dict.rmd"), "old");
  EXPECT_TRUE(Run());
  EXPECT_EQ(File("rept/dict.rmd").value_or(""), "new dictionary");
}

TEST_F(SettingsFilesTest, DictionaryCopyWithoutReptIsIgnored) {
  WriteFile(dir_.File("dict.rmd"), "new dictionary");
  EXPECT_TRUE(Run());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("rept")));
  EXPECT_EQ(File("notice.ini").value_or(""), "[login]\r\nupdate=1\r\n");
}

// ---- vsxut.dba -------------------------------------------------------------------------

TEST_F(SettingsFilesTest, MissingVsxutGetsF2ck2AndTheRegionItemsOnly) {
  EXPECT_TRUE(Run());
  EXPECT_EQ(File("vsxut.dba").value_or(""), kPacid + RegionItemsSection());
}

// [grid] with coln = 10 * n for n = 9..23, col24 = 5, and col25 when given.
std::string Grid(std::optional<int> col25) {
  std::string text = "[grid]\r\n";
  for (int n = 9; n <= 23; ++n)
    text += "col" + std::to_string(n) + "=" + std::to_string(10 * n) + "\r\n";
  text += "col24=5\r\n";
  if (col25) text += "col25=" + std::to_string(*col25) + "\r\n";
  return text;
}

// The same grid after one shift: col9..col22 = old col10..col23, col23 = 5, col24 = col25.
std::string ShiftedGrid(std::optional<int> col25) {
  std::string text = "[grid]\r\n";
  for (int n = 9; n <= 22; ++n) {
    text += "col" + std::to_string(n) + "=" + std::to_string(10 * (n + 1)) + "\r\n";
  }
  text += "col23=5\r\ncol24=" + std::to_string(col25.value_or(0)) + "\r\n";
  if (col25) text += "col25=" + std::to_string(*col25) + "\r\n";
  return text;
}

TEST_F(SettingsFilesTest, GridShiftWithCol25Missing) {
  WriteFile(dir_.File("vsxut.dba"), kSecmDone + Grid(std::nullopt));
  EXPECT_TRUE(Run());
  const std::string once = kSecmDone + ShiftedGrid(std::nullopt) + kPacid;
  EXPECT_EQ(File("vsxut.dba").value_or(""), once);
  // col24 is now 0: a second run leaves the grid alone.
  EXPECT_TRUE(Run());
  EXPECT_EQ(File("vsxut.dba").value_or(""), once);
}

TEST_F(SettingsFilesTest, GridShiftMovesCol25AndRepeatsWhileCol24IsPositive) {
  WriteFile(dir_.File("vsxut.dba"), kSecmDone + Grid(7));
  EXPECT_TRUE(Run());
  EXPECT_EQ(File("vsxut.dba").value_or(""), kSecmDone + ShiftedGrid(7) + kPacid);
  EXPECT_TRUE(Run());
  platform::TIniFile vsxut(dir_.File("vsxut.dba"));
  EXPECT_EQ(vsxut.ReadInteger("grid", "col22", 0), 5);
  EXPECT_EQ(vsxut.ReadInteger("grid", "col23", 0), 7);
  EXPECT_EQ(vsxut.ReadInteger("grid", "col24", 0), 7);
}

class GridLeftAloneTest : public SettingsFilesTest,
                          public testing::WithParamInterface<const char*> {};

TEST_P(GridLeftAloneTest, NoGridKeyTouched) {
  const std::string before = kSecmDone + "[grid]\r\ncol9=1\r\n" + GetParam() + "col25=9\r\n";
  WriteFile(dir_.File("vsxut.dba"), before);
  EXPECT_TRUE(Run());
  EXPECT_EQ(File("vsxut.dba").value_or(""), before + kPacid);
}

INSTANTIATE_TEST_SUITE_P(Col24, GridLeftAloneTest,
                         testing::Values("", "col24=0\r\n", "col24=-3\r\n", "col24=x\r\n"));

struct RegionCase {
  const char* name;
  const char* secm;  // the [secm] lines (UTF-8), or nullptr for no section
  bool written;
};

class RegionItemsTest : public SettingsFilesTest, public testing::WithParamInterface<RegionCase> {};

TEST_P(RegionItemsTest, WrittenUnlessAScannedItemBeginsWithExcluding) {
  const RegionCase& c = GetParam();
  const std::string before = c.secm == nullptr ? "" : "[secm]\r\n" + Gbk(c.secm);
  WriteFile(dir_.File("vsxut.dba"), before);
  EXPECT_TRUE(Run());
  const std::string after = File("vsxut.dba").value_or("");
  if (!c.written) {
    EXPECT_EQ(after, before + kPacid);
    return;
  }
  platform::TIniFile vsxut(dir_.File("vsxut.dba"));
  EXPECT_EQ(vsxut.ReadString("secm", "item0", ""), Gbk("不含-新疆，西藏"));
  EXPECT_EQ(vsxut.ReadString("secm", "item1", ""), Gbk("包含-新疆，西藏"));
  EXPECT_EQ(vsxut.ReadString("secm", "item2", ""), Gbk("不含-新疆，西藏，青海"));
  EXPECT_EQ(vsxut.ReadString("secm", "item3", ""), Gbk("包含-新疆，西藏，青海"));
  // count keeps whatever it had, missing included.
  EXPECT_EQ(platform::LookupProfileText(after, "secm", "count"),
            platform::LookupProfileText(before, "secm", "count"));
}

INSTANTIATE_TEST_SUITE_P(
    Secm, RegionItemsTest,
    testing::Values(
        RegionCase{"Count3WithExcludingItem", "count=3\r\nitem0=a\r\nitem1=不含-新疆\r\n", false},
        RegionCase{"ExcludingAloneMatches", "count=1\r\nitem0=不含\r\n", false},
        RegionCase{"CountZero", "count=0\r\nitem0=不含-新疆\r\n", true},
        RegionCase{"CountNegative", "count=-1\r\n", false},
        RegionCase{"CountMissing", "item0=不含\r\n", true}, RegionCase{"NoSection", nullptr, true},
        RegionCase{"NoItemBeginsWithExcluding",
                   "count=3\r\nitem0=包含-新疆\r\nitem1=不\r\nitem2=含不含\r\n", true},
        RegionCase{"ExcludingItemBeyondCount", "count=1\r\nitem0=a\r\nitem1=不含\r\n", true},
        // A count far beyond what the file holds is bounded by it: the scan still finds an
        // item that is there, and ends when there is none.
        RegionCase{"HugeCountWithExcludingItem", "count=2147483647\r\nitem0=a\r\nitem1=不含\r\n",
                   false},
        RegionCase{"HugeCountWithoutExcludingItem", "count=2147483647\r\nitem0=a\r\n", true}),
    [](const testing::TestParamInfo<RegionCase>& param_info) {
      return std::string(param_info.param.name);
    });

// ---- Failed writes ---------------------------------------------------------------------

// A vsxut.dba in UTF-16 big-endian, which the profile functions do not take either, is
// refused whole: its first write fails as an unwritable file's does, and no ANSI text is
// put into it.
TEST_F(SettingsFilesTest, Utf16BigEndianVsxutIsRefusedWithoutDamage) {
  std::string before = "\xFE\xFF";
  for (char16_t unit : std::u16string_view(u"[pacid]\r\nf2ck2=0\r\n")) {
    before += static_cast<char>(unit >> 8);
    before += static_cast<char>(unit & 0xFF);
  }
  WriteFile(dir_.File("vsxut.dba"), before);
  try {
    Run();
    FAIL() << "no failure raised";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir_.File("vsxut.dba"));
  }
  EXPECT_EQ(File("vsxut.dba").value_or(""), before);
}

TEST_F(SettingsFilesTest, ReadOnlyVsxutRaisesAndKeepsWhatCameBefore) {
  std::filesystem::create_directory(dir_.File("help"));
  WriteFile(dir_.File("help/help.html"), "old");
  timespec times[2] = {{1262304000, 0}, {1262304000, 0}};  // 2010-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.File("help/help.html").c_str(), times, 0), 0);
  WriteFile(dir_.File("dict.rmd"), "dictionary");
  std::filesystem::create_directory(dir_.File("rept"));
  const std::string vsxut = kSecmDone + Grid(std::nullopt);
  WriteFile(dir_.File("vsxut.dba"), vsxut);
  ASSERT_EQ(chmod(dir_.File("vsxut.dba").c_str(), 0444), 0);

  try {
    Run("9810");
    FAIL() << "no failure raised";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir_.File("vsxut.dba"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.File("help/help.html")));
  EXPECT_EQ(File("rept/dict.rmd").value_or(""), "dictionary");
  EXPECT_EQ(File("vsxut.dba").value_or(""), vsxut);
  EXPECT_FALSE(File("notice.ini").has_value());
  EXPECT_TRUE(form_.Untouched());
}

// Each file's changes are one replacement: vsxut.dba's f2ck2, grid shift and region items
// together, then notice.ini's marker. A failed replacement of vsxut.dba leaves it as it
// was (no partial grid shift) and ends the step before notice.ini; a failed replacement
// of notice.ini keeps vsxut.dba's changes.
TEST_F(SettingsFilesTest, EachFileIsReplacedOnceAndAFailureLeavesItWhole) {
  const std::string vsxut = kSecmDone + Grid(std::nullopt);
  WriteFile(dir_.File("vsxut.dba"), vsxut);
  CountingProfileStore failing_vsxut(/*fail_at=*/1);
  EXPECT_THROW(settings::UpgradeSettingsFiles(dir_.path(), "", form_, platform::DefaultFileSystem(),
                                              failing_vsxut),
               platform::EIniFileException);
  EXPECT_EQ(File("vsxut.dba").value_or(""), vsxut);
  EXPECT_FALSE(File("notice.ini").has_value());

  CountingProfileStore failing_notice(/*fail_at=*/2);
  EXPECT_THROW(settings::UpgradeSettingsFiles(dir_.path(), "", form_, platform::DefaultFileSystem(),
                                              failing_notice),
               platform::EIniFileException);
  EXPECT_EQ(failing_notice.writes, 2);
  platform::TIniFile shifted(dir_.File("vsxut.dba"));
  EXPECT_EQ(shifted.ReadInteger("pacid", "f2ck2", 0), 1);
  EXPECT_EQ(shifted.ReadInteger("grid", "col11", 0), 120);
  EXPECT_EQ(shifted.ReadInteger("grid", "col24", -1), 0);
  EXPECT_FALSE(File("notice.ini").has_value());
}

// Every file the step changes is replaced through a new copy that is flushed before it is
// renamed into place, its folder flushed after. A disk that is full from the first write
// on leaves every old file whole, and no new copy behind; the dictionary copy fails
// silently, the first INI replacement ends the step.
TEST_F(SettingsFilesTest, EveryReplacementReachesTheDiskOrLeavesTheOldFile) {
  std::filesystem::create_directory(dir_.File("rept"));
  const std::string vsxut = kSecmDone + Grid(std::nullopt);
  for (const bool disk_full : {true, false}) {
    SCOPED_TRACE(disk_full ? "disk full" : "disk with room");
    WriteFile(dir_.File("dict.rmd"), "new dictionary");
    WriteFile(dir_.File("rept/dict.rmd"), "old dictionary");
    WriteFile(dir_.File("vsxut.dba"), vsxut);
    test_support::RecordingSystemCalls calls;
    if (disk_full) {
      calls.FailFrom("write", 1, ENOSPC);
      EXPECT_THROW(Run(), platform::EIniFileException);
      EXPECT_EQ(File("rept/dict.rmd").value_or(""), "old dictionary");
      EXPECT_EQ(File("vsxut.dba").value_or(""), vsxut);
      EXPECT_FALSE(File("notice.ini").has_value());
      for (const char* name : {"rept/dict.rmd.new", "vsxut.dba.new", "notice.ini.new"}) {
        EXPECT_FALSE(File(name).has_value()) << name;
      }
      continue;
    }
    EXPECT_TRUE(Run());
    for (const char* name : {"rept/dict.rmd", "vsxut.dba", "notice.ini"}) {
      EXPECT_TRUE(calls.DurablyRenamed(dir_.File(name) + ".new", dir_.File(name)));
    }
    EXPECT_EQ(File("rept/dict.rmd").value_or(""), "new dictionary");
  }
}

}  // namespace
