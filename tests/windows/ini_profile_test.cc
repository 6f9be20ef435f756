// The INI conformance table against the real profile functions, and the INI object's
// failed write on top of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "tests/platform/ini_conformance_cases.h"
#include "tests/windows/win_test_util.h"

namespace {

using ini_conformance::Case;
using ini_conformance::Op;

// Where wine's profile functions are known to differ from those of Windows, which the table
// follows: wine parses the whole file and writes it out again from what it parsed, and
// converts values through UTF-16 with the ANSI code page.
struct WineDeviation {
  const char* name;
  const char* reason;
};
constexpr WineDeviation kWineDeviations[] = {
    {"WriteReplacesValueKeepsOtherLines",
     "wine writes every other line again as key=value with CRLF ('a = 1' becomes 'a=1')"},
    {"WriteKeepsLineFeedOnlyLines", "wine ends every line it writes back in CRLF"},
    {"WriteAddsKeyAtEndOfSection", "wine drops the blank line before the next section"},
    {"WriteBytesThatAreNotCp936",
     "wine converts values through UTF-16: bytes that are not CP936 become '?'"},
    {"ReadBytesThatAreNotCp936",
     "wine converts values through UTF-16: bytes that are not CP936 become '?'"},
};

class ProfileConformanceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileConformanceTest, MatchesTable) {
  const Case& c = GetParam();
  if (win_test::UnderWine()) {
    for (const WineDeviation& deviation : kWineDeviations) {
      if (std::string(deviation.name) == c.name) GTEST_SKIP() << "wine: " << deviation.reason;
    }
  }
  win_test::ScratchDir dir;
  const std::string path = dir.File("case.ini");
  if (c.initial != nullptr) win_test::WriteBytes(path, c.initial);
  platform::ProfileStore& store = platform::DefaultProfileStore();
  if (c.op == Op::kRead) {
    std::optional<std::string> value = store.GetString(path, c.section, c.key);
    if (c.expected == nullptr) {
      EXPECT_FALSE(value.has_value()) << "read " << *value;
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.expected);
    }
  } else {
    ASSERT_TRUE(store.WriteString(path, c.section, c.key, c.value));
    EXPECT_EQ(win_test::ReadBytes(path), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProfileConformanceTest,
                         ::testing::ValuesIn(ini_conformance::kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(IniFileTest, WriteToReadOnlyFileRaisesUnableToWrite) {
  win_test::ScratchDir dir;
  const std::string path = dir.File("notice.ini");
  win_test::WriteBytes(path, "[news]\r\nitem=1\r\n");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  HANDLE writable = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable != INVALID_HANDLE_VALUE) {
    CloseHandle(writable);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this user may write read-only files (wine run by root)";
  }
  platform::TIniFile ini(path);
  try {
    ini.WriteString("news", "item", "2");
    ADD_FAILURE() << "the write succeeded";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(win_test::ReadBytes(path), "[news]\r\nitem=1\r\n");
}

TEST(IniFileTest, WriteIntoMissingFolderRaises) {
  win_test::ScratchDir dir;
  platform::TIniFile ini(dir.File("missing\\notice.ini"));
  EXPECT_THROW(ini.WriteInteger("login", "update", 1), platform::EIniFileException);
}

TEST(IniFileTest, ReadIntegerThroughProfileFunctions) {
  win_test::ScratchDir dir;
  const std::string path = dir.File("notice.ini");
  win_test::WriteBytes(path, "[news]\r\nitem=731\r\nhex=$1F\r\nbad=7x\r\n");
  platform::TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("news", "item", 0), 731);
  EXPECT_EQ(ini.ReadInteger("news", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("news", "bad", -5), -5);
  EXPECT_EQ(ini.ReadInteger("news", "missing", 9), 9);
}

}  // namespace

namespace {

TEST(IniFileTest, FileInAFolderWithAChineseName) {
  win_test::ScratchDir dir("-设置");
  win_test::WriteBytes(dir.File("vsxut.dba"), "[grid]\r\ncol9=1\r\n");
  platform::TIniFile ini(dir.Utf8File("vsxut.dba"));
  EXPECT_EQ(ini.ReadInteger("grid", "col9", 0), 1);
  ini.WriteInteger("grid", "col9", 2);
  EXPECT_EQ(win_test::ReadBytes(dir.File("vsxut.dba")), "[grid]\r\ncol9=2\r\n");
}

}  // namespace
