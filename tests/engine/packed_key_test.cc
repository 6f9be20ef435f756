// Packed equality keys: keys that pack are equal exactly when their numbers are, over keys
// chosen to sit on the edges of the packed forms (seven and eight bytes, six-byte texts,
// NULs, lengths past what the text keeps, letter case).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/equality.h"

namespace {

using engine::EqualityKey;
using engine::JetKind;
using engine::PackedEqualityKey;

// The key of a text in a text column.
std::string TextKey(const std::string& text) { return EqualityKey(text, JetKind::kText); }

TEST(PackedKeyTest, EqualKeysPackEqualAndOthersApart) {
  using namespace std::string_literals;
  const std::vector<engine::Value> values = {"110101"s,
                                             "110102"s,
                                             "11010"s,
                                             "1101011"s,
                                             "ABCDEF"s,
                                             "abcdef"s,
                                             "abcdeF"s,
                                             "ab\0cd"s,
                                             "ab\0ce"s,
                                             "ab"s,
                                             "ab\0"s,
                                             "abcdef\0g"s,
                                             "北京"s,
                                             "北京市"s,
                                             ""s,
                                             "t6:110101"s,
                                             std::string(255, 'x'),
                                             std::string(256, 'y'),
                                             int64_t{5},
                                             int64_t{-1234567},
                                             int64_t{123456789},
                                             2.5,
                                             true,
                                             engine::Value{},
                                             engine::DateTime{2010, 1, 1, 0, 0, 0}};
  std::map<uint64_t, std::string> by_number;
  int packed = 0;
  for (const engine::Value& value : values) {
    for (std::optional<JetKind> kind : {std::optional<JetKind>{}, std::optional(JetKind::kText)}) {
      const std::string key = EqualityKey(value, kind);
      const std::optional<uint64_t> number = PackedEqualityKey(key);
      if (!number) continue;
      ++packed;
      EXPECT_LE(*number & 0xFF, 0x80u) << key;
      auto [at, added] = by_number.emplace(*number, key);
      EXPECT_TRUE(added || at->second == key)
          << "'" << key << "' and '" << at->second << "' pack alike";
    }
  }
  // The packed forms cover what they are for: area codes and short keys.
  EXPECT_TRUE(PackedEqualityKey(TextKey("110101")));
  EXPECT_TRUE(PackedEqualityKey(TextKey(std::string("ab\0cd", 5))));
  EXPECT_TRUE(PackedEqualityKey(EqualityKey(int64_t{5}, std::nullopt)));
  EXPECT_EQ(PackedEqualityKey(TextKey("ABCDEF")), PackedEqualityKey(TextKey("abcdef")));
  // Longer texts are left to a hash.
  EXPECT_FALSE(PackedEqualityKey(TextKey("1101011")));
  EXPECT_FALSE(PackedEqualityKey(TextKey(std::string(256, 'y'))));
  EXPECT_FALSE(PackedEqualityKey("t06:abcd"));  // no key is written with a leading zero
  EXPECT_GT(packed, 10);
}

}  // namespace
