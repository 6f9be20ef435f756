// The INI object on the POSIX profile store: the conformance table on real files, the
// class library's integer conversion, and failed writes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "tests/platform/ini_conformance_cases.h"
#include "tests/support/temp_dir.h"

namespace {

using ini_conformance::Op;
using test_support::FolderNames;
using test_support::ReadFileIfExists;
using test_support::TempDir;
using test_support::WriteFile;

// Tests the POSIX INI layer at three levels: the profile store on real files, driven by the shared
// conformance table; the text functions EditProfileText and LookupProfileText on strings alone;
// and TIniFile, which holds writes in the object and reaches the file only at UpdateFile.
// ParseIniInteger is checked against a table of texts with their expected results. Each test makes
// its own TempDir, so no case sees another's files.
class IniConformanceTest : public testing::TestWithParam<ini_conformance::Case> {};

TEST_P(IniConformanceTest, ProfileStoreOnFile) {
  const ini_conformance::Case& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("test.ini");
  if (c.initial != nullptr) WriteFile(path, c.initial);
  platform::ProfileStore& store = platform::DefaultProfileStore();
  if (c.op == Op::kRead) {
    // An empty optional means the key is missing, which differs from a present empty value
    // (ReadEmptyValueIsNotMissing expects "").
    std::optional<std::string> value = store.GetString(path, c.section, c.key);
    if (c.expected == nullptr) {
      // The streamed message is evaluated only when the check fails, that is when a value exists,
      // so the dereference never touches an empty optional.
      EXPECT_FALSE(value.has_value()) << *value;
    } else {
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, c.expected);
    }
    // A read never creates or changes the file.
    std::optional<std::string> after = ReadFileIfExists(path);
    // A nullptr initial means no file, and there must still be none after the read.
    EXPECT_EQ(after.has_value(), c.initial != nullptr);
    if (after) {
      EXPECT_EQ(*after, c.initial);
    }
  } else {
    // The whole file is compared byte for byte; value_or turns a missing file into a plain
    // mismatch instead of an exception.
    ASSERT_TRUE(store.WriteString(path, c.section, c.key, c.value));
    EXPECT_EQ(ReadFileIfExists(path).value_or("<no file>"), c.expected);
    // What was written reads back as written.
    EXPECT_EQ(store.GetString(path, c.section, c.key).value_or("<missing>"), c.value);
  }
}

// Each case's name becomes its test name, so every name in kCases must be unique and valid as an
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, IniConformanceTest, testing::ValuesIn(ini_conformance::kCases),
                         [](const testing::TestParamInfo<ini_conformance::Case>& param_info) {
                           return std::string(param_info.param.name);
                         });

// The same rules on content alone, where the file system plays no part.
TEST(ProfileTextTest, EditThenLookupKeepsEveryOtherByte) {
  // The text holds a UTF-8 byte order mark, blanks around k1 and v1, a blank line and LF-only
  // lines in [b], all of which the edit must keep.
  const std::string before = "\xEF\xBB\xBF; header\r\n[a]\r\n k1 = v1 \r\n\r\n[b]\nk=\"q\"\n";
  // "A" and "K1" match [a] and k1 by ASCII case folding; the rewritten line keeps the file's
  // spelling k1 but drops the blanks: "k1=x".
  std::string after = platform::EditProfileText(before, "A", "K1", "x");
  EXPECT_EQ(after, "\xEF\xBB\xBF; header\r\n[a]\r\nk1=x\r\n\r\n[b]\nk=\"q\"\n");
  // The surrounding double quotes are removed, so "q" reads as q.
  EXPECT_EQ(platform::LookupProfileText(after, "b", "k").value_or("<missing>"), "q");
}

TEST(ProfileTextTest, LaterSectionOfSameNameIsNotUsed) {
  // Only the first [s] is searched, so b in the second [s] is not found, and the edit adds b=3 at
  // the end of the first [s], before [t].
  const std::string content = "[s]\r\na=1\r\n[t]\r\n[s]\r\nb=2\r\n";
  EXPECT_FALSE(platform::LookupProfileText(content, "s", "b").has_value());
  EXPECT_EQ(platform::EditProfileText(content, "s", "b", "3"),
            "[s]\r\na=1\r\nb=3\r\n[t]\r\n[s]\r\nb=2\r\n");
}

TEST(ProfileTextTest, LoneCarriageReturnAtEndBecomesALineEnd) {
  // A trailing lone \r counts as a full line end and is written back as \r\n: "x=1\r" becomes
  // "x=1\r\n" before y=2 is added.
  EXPECT_EQ(platform::EditProfileText("[a]\r\nx=1\r", "a", "y", "2"), "[a]\r\nx=1\r\ny=2\r\n");
  EXPECT_EQ(platform::EditProfileText("[a]\r", "b", "y", "2"), "[a]\r\n[b]\r\ny=2\r\n");
}

struct IntegerCase {
  const char* text;
  std::optional<int> value;
};

class IniIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IniIntegerTest, ParsesAsTheClassLibrary) {
  // A failed parse is std::nullopt; the input text is streamed so a failing row names itself.
  EXPECT_EQ(platform::ParseIniInteger(GetParam().text), GetParam().value) << GetParam().text;
}

// Hex takes 0x, 0X or $, optionally signed: 0x2DB is 2*256+13*16+11 = 731 and -$10 is -16. Hex
// wraps to 32 bits ($FFFFFFFF is -1, 0x100000000 fails), while decimal outside int range, a
// leading blank, a bare prefix or trailing text fails.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniIntegerTest,
    testing::Values(
        IntegerCase{"731", 731}, IntegerCase{"0", 0}, IntegerCase{"-5", -5}, IntegerCase{"+7", 7},
        IntegerCase{"007", 7}, IntegerCase{"0x2DB", 731}, IntegerCase{"0X2db", 731},
        IntegerCase{"$2DB", 731}, IntegerCase{"-$10", -16}, IntegerCase{"2147483647", 2147483647},
        IntegerCase{"-2147483648", -2147483647 - 1}, IntegerCase{"2147483648", std::nullopt},
        IntegerCase{"-2147483649", std::nullopt}, IntegerCase{"99999999999999999999", std::nullopt},
        IntegerCase{"0x7FFFFFFF", 2147483647}, IntegerCase{"$FFFFFFFF", -1},
        IntegerCase{"0x100000000", std::nullopt}, IntegerCase{"", std::nullopt},
        IntegerCase{"-", std::nullopt}, IntegerCase{"0x", std::nullopt},
        IntegerCase{"$", std::nullopt}, IntegerCase{"12a", std::nullopt},
        IntegerCase{"1.5", std::nullopt}, IntegerCase{"4 2", std::nullopt},
        IntegerCase{" 42", std::nullopt}, IntegerCase{"0x2G", std::nullopt},
        IntegerCase{"x10", std::nullopt}));

class IniFileTest : public testing::Test {
 protected:
  TempDir dir_;
  // dir_ is declared before path_, so it is constructed first and File can be called on it here.
  std::string path_ = dir_.File("vsxut.dba");
};

TEST_F(IniFileTest, ReadIntegerGivesDefaultWhenMissingOrNotANumber) {
  // " 0x2DB " parses as 731 although " 42" fails in ParseIniInteger, because the read trims the
  // value first.
  WriteFile(path_, "[news]\r\nitem= 0x2DB \r\nbad=7x\r\nempty=\r\n");
  platform::TIniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("news", "item", 0), 731);
  EXPECT_EQ(ini.ReadInteger("news", "bad", -3), -3);
  // An empty value is present as a string but is not a number, so ReadInteger gives the default.
  EXPECT_EQ(ini.ReadInteger("news", "empty", 4), 4);
  EXPECT_EQ(ini.ReadInteger("news", "none", 9), 9);
  EXPECT_EQ(ini.ReadInteger("nosection", "item", 8), 8);
  platform::TIniFile missing(dir_.File("missing.ini"));
  EXPECT_EQ(missing.ReadInteger("news", "item", 6), 6);
  EXPECT_EQ(missing.ReadString("news", "item", "dflt"), "dflt");
  // Reading a missing file must not create it.
  EXPECT_FALSE(ReadFileIfExists(dir_.File("missing.ini")).has_value());
}

// Writes gather in the object, read back at once, and reach the file together at
// UpdateFile.
TEST_F(IniFileTest, WritesReachTheFileTogetherAtUpdateFile) {
  platform::TIniFile ini(path_);
  ini.WriteInteger("grid", "col9", -12);
  ini.WriteInteger("grid", "col10", 2147483647);
  // Pending writes are visible to reads on the same object while the file still does not exist.
  EXPECT_EQ(ini.ReadInteger("grid", "col9", 0), -12);
  EXPECT_FALSE(ReadFileIfExists(path_).has_value());
  ini.UpdateFile();
  // A missing section is created, and its keys are added in the order they were written.
  EXPECT_EQ(ReadFileIfExists(path_).value_or(""), "[grid]\r\ncol9=-12\r\ncol10=2147483647\r\n");
  // The new copy made for the replacement is renamed into place, so none remains under
  // "<name>.new".
  EXPECT_FALSE(ReadFileIfExists(path_ + ".new").has_value());
}

// An object released without UpdateFile (a step that failed half-way) leaves the file
// as it was.
TEST_F(IniFileTest, ChangesWithoutUpdateFileAreDropped) {
  const std::string before = "[sec]\r\ncount=3\r\n";
  WriteFile(path_, before);
  {
    platform::TIniFile ini(path_);
    ini.WriteInteger("sec", "count", 4);
    ini.WriteString("sec", "item3", "x");
  }
  EXPECT_EQ(ReadFileIfExists(path_).value_or(""), before);
}

// The replacement keeps the file's permissions, and a link keeps pointing at the file.
TEST_F(IniFileTest, ReplacementKeepsModeAndLinks) {
  const std::string real = dir_.File("real.ini");
  WriteFile(real, "[a]\r\nx=1\r\n");
  // A mode that is not the usual default lets the check below show that the new file took the old
  // file's permissions.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), path_.c_str()), 0);
  platform::TIniFile ini(path_);
  ini.WriteInteger("a", "x", 2);
  ini.UpdateFile();
  struct stat st;
  // lstat looks at path_ itself, which must still be a link, while stat follows it to real.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFileIfExists(real).value_or(""), "[a]\r\nx=2\r\n");
}

TEST_F(IniFileTest, EveryByteValueSurvivesAReadAndAWriteBack) {
  // All bytes except the line ends, with no blank or quote at either end.
  std::string value = "x";
  // Starting at 1 leaves out NUL as well as the line ends.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\n') value.push_back(static_cast<char>(b));
  }
  value.push_back('x');
  WriteFile(path_, "[sec]\r\nitem0=" + value + "\r\n");
  platform::TIniFile ini(path_);
  std::string read = ini.ReadString("sec", "item0", "");
  ASSERT_EQ(read, value);
  ini.WriteString("sec", "item1", read);
  ini.UpdateFile();
  EXPECT_EQ(ReadFileIfExists(path_).value_or(""),
            "[sec]\r\nitem0=" + value + "\r\nitem1=" + value + "\r\n");
}

TEST_F(IniFileTest, WriteToReadOnlyFileRaisesAndLeavesTheFile) {
  const std::string before = "[pacid]\r\nf2ck2=0\r\n";
  WriteFile(path_, before);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  // A snapshot of the folder's entries, compared afterwards to show that no new copy was left
  // behind.
  const std::vector<std::string> names_before = FolderNames(dir_.path());
  platform::TIniFile ini(path_);
  ini.WriteInteger("pacid", "f2ck2", 1);
  try {
    ini.UpdateFile();
    FAIL() << "the write did not fail";
  } catch (const platform::EIniFileException& e) {
    // The message is "Unable to write to " followed by the path exactly as it was given.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path_);
  }
  EXPECT_EQ(ReadFileIfExists(path_).value_or(""), before);
  EXPECT_EQ(FolderNames(dir_.path()), names_before);  // no new copy left behind
  // Reads still work.
  EXPECT_EQ(platform::TIniFile(path_).ReadInteger("pacid", "f2ck2", 5), 0);
}

TEST_F(IniFileTest, WriteIntoMissingFolderRaises) {
  const std::string path = dir_.File("no-such-folder/notice.ini");
  platform::TIniFile ini(path);
  ini.WriteInteger("login", "update", 1);
  EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException);
  EXPECT_FALSE(ReadFileIfExists(path).has_value());
}

TEST_F(IniFileTest, WriteToADirectoryRaises) {
  // The path names a directory, so the replacement cannot land there as a file.
  platform::TIniFile ini(dir_.path());
  ini.WriteString("s", "k", "v");
  EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException);
}

// What is not a regular file reads as missing, at once: a FIFO without a writer (which
// would block the open or the read for ever), a device that never ends, a directory. A
// file too large for an INI file reads as missing too, so no read is unbounded.
TEST_F(IniFileTest, WhatIsNotARegularFileReadsAsMissing) {
  ASSERT_EQ(mkfifo(dir_.File("fifo.ini").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir_.File("zero.ini"));
  std::filesystem::create_directory(dir_.File("folder.ini"));
  {
    std::ofstream big(dir_.File("big.ini"), std::ios::binary);
    big << "[news]\r\nitem=731\r\n";
    // More than 17 MiB of ';' follow a valid key, so the key is there to read, but the size alone
    // must make the file read as missing.
    big << std::string(17 * 1024 * 1024, ';');
  }
  for (const char* name : {"fifo.ini", "zero.ini", "folder.ini", "big.ini"}) {
    platform::TIniFile ini(dir_.File(name));
    EXPECT_EQ(ini.ReadInteger("news", "item", 0), 0) << name;
    EXPECT_EQ(ini.ReadString("news", "item", "dflt"), "dflt") << name;
  }
  platform::TIniFile fifo(dir_.File("fifo.ini"));
  // Writing to a FIFO must raise at once rather than wait for a reader.
  fifo.WriteString("login", "update", "1");
  EXPECT_THROW(fifo.UpdateFile(), platform::EIniFileException);
}

}  // namespace
