// The INI conformance table (the rules of the Windows profile functions) against the
// Windows INI store, and the INI object's failed write on top of it.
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

// One test per row of the shared conformance table, each run on a fresh scratch folder.
class ProfileConformanceTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProfileConformanceTest, MatchesTable) {
  const Case& c = GetParam();
  win_test::ScratchDir dir;
  const std::string path = dir.File("case.ini");
  // A row with no initial text leaves the file absent, so reads and writes also meet a missing
  // file.
  if (c.initial != nullptr) win_test::WriteBytes(path, c.initial);
  platform::ProfileStore& store = platform::DefaultProfileStore();
  if (c.op == Op::kRead) {
    std::optional<std::string> value = store.GetString(path, c.section, c.key);
    if (c.expected == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so *value is read only
      // when a value exists.
      EXPECT_FALSE(value.has_value()) << "read " << *value;
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.expected);
    }
  } else {
    // The write must succeed, and the row's expected text is then the whole file, byte for byte.
    ASSERT_TRUE(store.WriteString(path, c.section, c.key, c.value));
    EXPECT_EQ(win_test::ReadBytes(path), c.expected);
  }
}

// Each test is named after its row, so row names must be unique within the table.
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
  // Probes whether the read-only attribute holds for this user; if a writable handle opens anyway,
  // the failure cannot happen here.
  HANDLE writable = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable != INVALID_HANDLE_VALUE) {
    CloseHandle(writable);
    // The attribute is cleared before skipping, so the file is left as a normal one.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this user may write read-only files (wine run by root)";
  }
  platform::TIniFile ini(path);
  ini.WriteString("news", "item", "2");
  try {
    ini.UpdateFile();
    // Reached only when UpdateFile returned without throwing.
    ADD_FAILURE() << "the write succeeded";
  } catch (const platform::EIniFileException& e) {
    // The message names the path exactly as the object was given it.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
  }
  // Cleared first so the read-back shows the refused write left the old content whole.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(win_test::ReadBytes(path), "[news]\r\nitem=1\r\n");
}

TEST(IniFileTest, WriteIntoMissingFolderRaises) {
  win_test::ScratchDir dir;
  platform::TIniFile ini(dir.File("missing\\notice.ini"));
  ini.WriteInteger("login", "update", 1);
  // WriteInteger only changes the object's copy; the missing folder fails the write in UpdateFile.
  EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException);
}

// The writes of one object reach the file as one replacement, through "<name>.new", which
// does not stay behind; the file keeps its attributes.
TEST(IniFileTest, UpdateFileReplacesTheFileWhole) {
  win_test::ScratchDir dir;
  const std::string path = dir.File("vsxut.dba");
  win_test::WriteBytes(path, "[sec]\r\ncount=1\r\n");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  platform::TIniFile ini(path);
  ini.WriteInteger("sec", "count", 2);
  ini.WriteString("sec", "item1", "x");
  // Writes stay in the object until UpdateFile, so the file still holds its first content.
  EXPECT_EQ(win_test::ReadBytes(path), "[sec]\r\ncount=1\r\n");
  ini.UpdateFile();
  EXPECT_EQ(win_test::ReadBytes(path), "[sec]\r\ncount=2\r\nitem1=x\r\n");
  // The hidden attribute survives the replacement.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_HIDDEN,
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA((path + ".new").c_str()), INVALID_FILE_ATTRIBUTES);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(IniFileTest, ReadIntegerThroughTheStore) {
  win_test::ScratchDir dir;
  const std::string path = dir.File("notice.ini");
  win_test::WriteBytes(path, "[news]\r\nitem=731\r\nhex=$1F\r\nbad=7x\r\n");
  platform::TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("news", "item", 0), 731);
  // "$1F" is read as hexadecimal, giving 31; "7x" is not a whole number and gives the default.
  EXPECT_EQ(ini.ReadInteger("news", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("news", "bad", -5), -5);
  EXPECT_EQ(ini.ReadInteger("news", "missing", 9), 9);
}

}  // namespace

namespace {

TEST(IniFileTest, FileInAFolderWithAChineseName) {
  // The folder name ends in Chinese characters, so the path to TIniFile is passed as UTF-8 through
  // Utf8File.
  win_test::ScratchDir dir("-设置");
  win_test::WriteBytes(dir.File("vsxut.dba"), "[grid]\r\ncol9=1\r\n");
  platform::TIniFile ini(dir.Utf8File("vsxut.dba"));
  EXPECT_EQ(ini.ReadInteger("grid", "col9", 0), 1);
  ini.WriteInteger("grid", "col9", 2);
  ini.UpdateFile();
  EXPECT_EQ(win_test::ReadBytes(dir.File("vsxut.dba")), "[grid]\r\ncol9=2\r\n");
}

}  // namespace
