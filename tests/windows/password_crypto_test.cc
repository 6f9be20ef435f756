// The password verifier on the system's own cryptography: PBKDF2-HMAC-SHA256 gives the
// published values (so a verifier made by the Linux build checks on Windows and back), and
// a protected database opens with its password only.
#include <gtest/gtest.h>

#include <string>

#include "engine/password_crypto.h"
#include "tests/support/databases.h"
#include "tests/windows/win_test_util.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(PasswordCryptoTest, Pbkdf2Sha256KnownAnswers) {
  std::string out;
  ASSERT_TRUE(engine::DerivePbkdf2Sha256("password", "salt", 1, 32, out));
  EXPECT_EQ(Hex(out), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  ASSERT_TRUE(engine::DerivePbkdf2Sha256("password", "salt", 4096, 32, out));
  EXPECT_EQ(Hex(out), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(PasswordCryptoTest, CompareAndRandom) {
  EXPECT_TRUE(engine::SecretsEqual("abcd", "abcd", 4));
  EXPECT_FALSE(engine::SecretsEqual("abcd", "abce", 4));
  std::string a(16, '\0');
  std::string b(16, '\0');
  ASSERT_TRUE(engine::FillRandom(a.data(), a.size()));
  ASSERT_TRUE(engine::FillRandom(b.data(), b.size()));
  EXPECT_NE(a, b);
  engine::WipeSecret(a.data(), a.size());
  EXPECT_EQ(a, std::string(16, '\0'));
}

TEST(PasswordCryptoTest, ProtectedDatabaseOpensWithItsPasswordOnly) {
  win_test::ScratchDir dir("-备份");
  const std::string path = dir.Utf8File("backup.dba");
  test_support::MakeDatabase(path, "3967", "create table sheng (省 varchar(50))");
  EXPECT_NO_THROW(test_support::OpenDatabase(path, "3967"));
  EXPECT_ANY_THROW(test_support::OpenDatabase(path, "3968"));
  EXPECT_ANY_THROW(test_support::OpenDatabase(path, ""));
}

}  // namespace
