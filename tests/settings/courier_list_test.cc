// The courier list step on real vsxut.dba files: whole-file contents before and after.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "settings/courier_list.h"
#include "settings/steps.h"
#include "tests/settings/settings_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using settings_test::CountingProfileStore;
using settings_test::Gbk;
using test_support::ReadFileIfExists;
using test_support::TempDir;
using test_support::WriteFile;

// "[sec]" and the given lines (UTF-8, stored as CP936), each ending in CRLF.
std::string Sec(std::initializer_list<const char*> lines, const char* header = "[sec]") {
  std::string text = std::string(header) + "\r\n";
  for (const char* line : lines) text += Gbk(line) + "\r\n";
  return text;
}

struct CourierCase {
  const char* name;
  std::string before;
  std::optional<std::string> after;  // nothing: the file is not written at all
};

class CourierListTest : public testing::TestWithParam<CourierCase> {
 protected:
  TempDir dir_;
  std::string vsxut_ = dir_.File("vsxut.dba");
};

TEST_P(CourierListTest, FileAfterwards) {
  const CourierCase& c = GetParam();
  WriteFile(vsxut_, c.before);
  CountingProfileStore store;
  settings::UpgradeCourierList(dir_.path(), store);
  if (c.after) {
    EXPECT_EQ(ReadFileIfExists(vsxut_).value_or("<missing>"), *c.after);
  } else {
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(ReadFileIfExists(vsxut_).value_or("<missing>"), c.before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CourierListTest,
    testing::Values(
        CourierCase{
            "CompanionAfterMatchedEntry",
            Sec({"count=3", "item0=顺丰", "item1=中通电子", "item2=圆通"}),
            Sec({"count=4", "item0=顺丰", "item1=中通电子", "item2=中通电子-菜鸟", "item3=圆通"})},
        CourierCase{"MatchedEntryIsLast", Sec({"count=2", "item0=顺丰", "item1=电子"}),
                    Sec({"count=3", "item0=顺丰", "item1=电子", "item2=电子-菜鸟"})},
        CourierCase{"OnlyTheFirstMatchGetsACompanion",
                    Sec({"count=3", "item0=申通电子", "item1=韵达电子", "item2=EMS"}),
                    Sec({"count=4", "item0=申通电子", "item1=申通电子-菜鸟", "item2=韵达电子",
                         "item3=EMS"})},
        CourierCase{"MissingItemsComeBackEmpty", Sec({"count=4", "item0=韵达电子"}),
                    Sec({"count=5", "item0=韵达电子", "item1=韵达电子-菜鸟",
                         "item2=", "item3=", "item4="})},
        CourierCase{"HexadecimalCount", Sec({"count=0x2", "item0=a", "item1=b电子"}),
                    Sec({"count=3", "item0=a", "item1=b电子", "item2=b电子-菜鸟"})},
        CourierCase{
            "KeysKeepTheirSpelling", Sec({"COUNT=2", "ITEM0=韵达电子", "Item1=EMS"}, "[SEC]"),
            Sec({"COUNT=3", "ITEM0=韵达电子", "Item1=韵达电子-菜鸟", "item2=EMS"}, "[SEC]")},
        CourierCase{
            "OtherSectionsKeepEveryByte",
            "[secm]\r\ncount=1\r\n\r\n" + Sec({"count=1", "item0=电子"}) + "\r\n[grid]\ncol9=3\n",
            "[secm]\r\ncount=1\r\n\r\n" + Sec({"count=2", "item0=电子", "item1=电子-菜鸟"}) +
                "\r\n[grid]\ncol9=3\n"},
        // The matched text again later: the companion follows the first occurrence only,
        // and nothing is written beyond the new count.
        CourierCase{"DuplicateInTheMiddle",
                    Sec({"count=5", "item0=A", "item1=X电子", "item2=X电子", "item3=B", "item4=C"}),
                    Sec({"count=6", "item0=A", "item1=X电子", "item2=X电子-菜鸟", "item3=X电子",
                         "item4=B", "item5=C"})},
        CourierCase{"DuplicateSecondToLast",
                    Sec({"count=3", "item0=X电子", "item1=X电子", "item2=B"}),
                    Sec({"count=4", "item0=X电子", "item1=X电子-菜鸟", "item2=X电子", "item3=B"})},
        CourierCase{"DuplicateLast", Sec({"count=2", "item0=X电子", "item1=X电子"}),
                    Sec({"count=3", "item0=X电子", "item1=X电子-菜鸟", "item2=X电子"})},
        // Nothing to do.
        CourierCase{"NoEntryEndsInElectronic",
                    Sec({"count=3", "item0=电子面单", "item1=顺丰", "item2=子"}), std::nullopt},
        CourierCase{"CompanionBeforeTheMatch",
                    Sec({"count=3", "item0=X电子-菜鸟", "item1=X电子", "item2=Y"}), std::nullopt},
        CourierCase{"CompanionAfterTheMatch",
                    Sec({"count=3", "item0=X电子", "item1=Y", "item2=X电子-菜鸟"}), std::nullopt},
        CourierCase{"LaterMatchWithoutCompanionIsIgnored",
                    Sec({"count=3", "item0=X电子", "item1=X电子-菜鸟", "item2=Y电子"}),
                    std::nullopt},
        CourierCase{"ItemsBeyondTheCountAreNotRead", Sec({"count=1", "item0=A", "item1=X电子"}),
                    std::nullopt},
        CourierCase{"CountZero", Sec({"count=0", "item0=X电子"}), std::nullopt},
        CourierCase{"CountNegative", Sec({"count=-1", "item0=X电子"}), std::nullopt},
        CourierCase{"CountNotANumber", Sec({"count=two", "item0=X电子"}), std::nullopt},
        CourierCase{"CountMissing", Sec({"item0=X电子"}), std::nullopt},
        CourierCase{"SectionMissing", "[secm]\r\ncount=1\r\nitem0=X电子\r\n", std::nullopt}),
    [](const testing::TestParamInfo<CourierCase>& param_info) {
      return std::string(param_info.param.name);
    });

class CourierListFileTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string vsxut_ = dir_.File("vsxut.dba");
};

TEST_F(CourierListFileTest, BytesThatAreNotGbkSurvive) {
  const std::string electronic = "\xB5\xE7\xD7\xD3";  // the last four bytes decide
  WriteFile(vsxut_, "[sec]\r\ncount=3\r\nitem0=\xFF\xFE\x80\r\nitem1=\x80q\x81" + electronic +
                        "\r\nitem2=z\x81\r\n");
  settings::UpgradeCourierList(dir_.path());
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""),
            "[sec]\r\ncount=4\r\nitem0=\xFF\xFE\x80\r\nitem1=\x80q\x81" + electronic +
                "\r\nitem2=\x80q\x81" + electronic + "-\xB2\xCB\xC4\xF1\r\nitem3=z\x81\r\n");
}

TEST_F(CourierListFileTest, SecondRunWritesNothing) {
  WriteFile(vsxut_, Sec({"count=2", "item0=中通电子", "item1=圆通"}));
  settings::UpgradeCourierList(dir_.path());
  const std::string once = ReadFileIfExists(vsxut_).value_or("");
  CountingProfileStore store;
  settings::UpgradeCourierList(dir_.path(), store);
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""), once);
}

TEST_F(CourierListFileTest, MissingFileIsNotCreated) {
  settings::UpgradeCourierList(dir_.path());
  EXPECT_FALSE(ReadFileIfExists(vsxut_).has_value());
}

TEST_F(CourierListFileTest, ReadOnlyFileRaisesWithItsPath) {
  const std::string before = Sec({"count=1", "item0=电子"});
  WriteFile(vsxut_, before);
  ASSERT_EQ(chmod(vsxut_.c_str(), 0444), 0);
  try {
    settings::UpgradeCourierList(dir_.path());
    FAIL() << "no failure raised";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + vsxut_);
  }
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""), before);
}

// The pass reaches the file as one replacement: when that fails (a full disk), the list
// is as it was, never a raised count over missing items.
TEST_F(CourierListFileTest, FailedReplacementLeavesTheListAsItWas) {
  const std::string before = Sec({"count=3", "item0=A", "item1=X电子", "item2=B"});
  WriteFile(vsxut_, before);
  CountingProfileStore store(/*fail_at=*/1);
  EXPECT_THROW(settings::UpgradeCourierList(dir_.path(), store), platform::EIniFileException);
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""), before);

  CountingProfileStore working;
  settings::UpgradeCourierList(dir_.path(), working);
  EXPECT_EQ(working.writes, 1);
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""),
            Sec({"count=4", "item0=A", "item1=X电子", "item2=X电子-菜鸟", "item3=B"}));
}

// A count far beyond the entries, as a damaged or planted file holds, is bounded by the
// file's size: the pass ends, the entries present keep their order with the companion
// after the matched one, and the file grows no more than that bound allows.
TEST_F(CourierListFileTest, CountBeyondTheFileIsBoundedByItsSize) {
  const std::string before = Sec({"count=2147483647", "item0=A", "item1=X电子", "item2=B"});
  WriteFile(vsxut_, before);
  CountingProfileStore store;
  settings::UpgradeCourierList(dir_.path(), store);
  EXPECT_EQ(store.writes, 1);
  const std::string after = ReadFileIfExists(vsxut_).value_or("");
  const size_t bound = before.size();
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "count"), std::to_string(bound + 1));
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "item0"), "A");
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "item1"), Gbk("X电子"));
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "item2"), Gbk("X电子-菜鸟"));
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "item3"), "B");
  EXPECT_EQ(platform::LookupProfileText(after, "sec", "item" + std::to_string(bound)), "");
  EXPECT_FALSE(platform::LookupProfileText(after, "sec", "item" + std::to_string(bound + 1)));
}

// A long honest list: every entry after the matched one moves up by one key, in one pass
// whose reads and writes each cost one line of the file.
TEST_F(CourierListFileTest, LongListShiftsEveryLaterEntry) {
  constexpr int kEntries = 20000;
  constexpr int kMatched = 12345;
  auto entry = [](int i) {
    return i == kMatched ? Gbk("网点" + std::to_string(i) + "电子") : "courier" + std::to_string(i);
  };
  std::string before = "[sec]\r\ncount=" + std::to_string(kEntries) + "\r\n";
  std::string expected = "[sec]\r\ncount=" + std::to_string(kEntries + 1) + "\r\n";
  for (int i = 0; i < kEntries; ++i) {
    before += "item" + std::to_string(i) + "=" + entry(i) + "\r\n";
    const int key = i > kMatched ? i + 1 : i;
    expected += "item" + std::to_string(key) + "=" + entry(i) + "\r\n";
    if (i == kMatched) {
      expected += "item" + std::to_string(i + 1) + "=" + entry(i) + Gbk("-菜鸟") + "\r\n";
    }
  }
  WriteFile(vsxut_, before);
  settings::UpgradeCourierList(dir_.path());
  EXPECT_TRUE(ReadFileIfExists(vsxut_).value_or("") == expected);
}

// UTF-16 little-endian bytes with the byte-order mark, as the profile functions keep a
// file that was saved as "Unicode".
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// A vsxut.dba in UTF-16 is read and written in UTF-16, as the profile functions do: the
// companion goes in, and every other line keeps its characters, those without a CP936
// form included.
TEST_F(CourierListFileTest, Utf16FileStaysUtf16) {
  WriteFile(vsxut_, Utf16File(u"[grid]\r\ncol9=\U0001F600 é\r\n[sec]\r\ncount=2\r\n"
                              u"item0=中通电子\r\nitem1=圆通\r\n"));
  settings::UpgradeCourierList(dir_.path());
  EXPECT_EQ(ReadFileIfExists(vsxut_).value_or(""),
            Utf16File(u"[grid]\r\ncol9=\U0001F600 é\r\n[sec]\r\ncount=3\r\n"
                      u"item0=中通电子\r\nitem1=中通电子-菜鸟\r\nitem2=圆通\r\n"));
}

}  // namespace
