// CP936 conversion and the character-aware search over CP936 bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/text.h"

namespace {

TEST(TextTest, SystemTextsHaveTheirCp936Bytes) {
  EXPECT_EQ(platform::Utf8ToCp936("不含"), "\xB2\xBB\xBA\xAC");
  EXPECT_EQ(platform::Utf8ToCp936("电子"), "\xB5\xE7\xD7\xD3");
  EXPECT_EQ(platform::Utf8ToCp936("-菜鸟"), "-\xB2\xCB\xC4\xF1");
  EXPECT_EQ(platform::Utf8ToCp936("，"), "\xA3\xAC");
  EXPECT_EQ(platform::Utf8ToCp936("yyyy/M/d"), "yyyy/M/d");
  EXPECT_EQ(platform::Utf8ToCp936(""), "");
}

TEST(TextTest, RoundTripsLongText) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "程序更新中...";
  EXPECT_EQ(platform::Cp936ToUtf8(platform::Utf8ToCp936(text)), text);
}

TEST(TextTest, InvalidInputThrows) {
  EXPECT_THROW(platform::Cp936ToUtf8("\xB5"), platform::Exception);      // lead byte alone
  EXPECT_THROW(platform::Cp936ToUtf8("\xFF\xFF"), platform::Exception);  // no such character
  EXPECT_THROW(platform::Utf8ToCp936("\xC3"), platform::Exception);      // broken UTF-8
  EXPECT_THROW(platform::Utf8ToCp936("😀"), platform::Exception);         // not in CP936
}

struct FindCase {
  const char* text;
  const char* pattern;
  size_t position;
};

class Cp936FindTest : public testing::TestWithParam<FindCase> {};

TEST_P(Cp936FindTest, MatchesStartOnCharacterBoundaries) {
  EXPECT_EQ(platform::Cp936Find(GetParam().text, GetParam().pattern), GetParam().position)
      << GetParam().text;
}

constexpr size_t kNone = std::string::npos;

INSTANTIATE_TEST_SUITE_P(
    Cases, Cp936FindTest,
    testing::Values(FindCase{"yyyy/M/d dddd", "dddd", 9}, FindCase{"yyyy/M/d dddd", " dddd", 8},
                    FindCase{"yyyy/M/d DDDD", "dddd", kNone}, FindCase{"ddd", "dddd", kNone},
                    FindCase{"dddd", "dddd", 0},
                    // "\x81" and the following "d" are one double-byte character.
                    FindCase{"\x81"
                             "dddd",
                             "dddd", kNone},
                    FindCase{"\x81"
                             "ddddd",
                             "dddd", 2},
                    FindCase{"yyyy\xC4\xEA dddd", " dddd", 6},
                    // A lead byte at the end is a character of its own.
                    FindCase{"ab\x81", "\x81", 2}));

}  // namespace
