// The password verifier kept in a database file (see password_record.h).
#include "engine/password_record.h"

#include <cstdint>
#include <string>

#include "engine/connection.h"
#include "engine/error.h"
#include "engine/names.h"
#include "engine/password_crypto.h"
#include "engine/schema.h"

namespace engine {
namespace {

// PBKDF2-HMAC-SHA256 rounds for a new password verifier. Each file records its own count,
// so this can change without breaking older files. 2,000 rounds keep an Open well under
// a few milliseconds while still making each guess cost a key derivation.
constexpr int kPasswordRounds = 2000;
// The most rounds a record may ask. Far above what any file of this engine holds; a record
// asking more is damaged or made to stall every open (2,147,483,647 rounds take about 22
// minutes).
constexpr int64_t kMaxPasswordRounds = 100000;
constexpr int kSaltBytes = 16;
constexpr int kVerifierBytes = 32;

std::string Derive(const std::string& password, const std::string& salt, int rounds) {
  std::string out;
  if (!DerivePbkdf2Sha256(password, salt, rounds, kVerifierBytes, out)) {
    throw Error("cannot derive the password verifier", ErrorKind::kPassword);
  }
  return out;
}

}  // namespace

bool HasPasswordTable(sqlite3* db, const std::string& schema) {
  Stmt stmt(db, "SELECT 1 FROM " + QuoteName(schema) +
                    ".sqlite_schema WHERE type='table' AND name=" + QuoteText(kPasswordTable));
  return stmt.Step();
}

void CheckPassword(sqlite3* db, const std::string& password) {
  if (!HasPasswordTable(db, "main")) return;  // no password: any empty password opens it
  if (password.empty()) {
    throw Error("the database is protected by a password", ErrorKind::kPassword);
  }
  Stmt stmt(db, "SELECT salt, rounds, verifier FROM " + QuoteName(kPasswordTable));
  if (!stmt.Step()) {
    throw Error("the database's password record is damaged", ErrorKind::kPassword);
  }
  auto blob = [&](int column) {
    const void* p = sqlite3_column_blob(stmt.get(), column);
    return std::string(static_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt.get(), column)));
  };
  const std::string salt = blob(0);
  const int64_t rounds = sqlite3_column_int64(stmt.get(), 1);
  const std::string stored = blob(2);
  if (rounds > kMaxPasswordRounds) {
    throw Error("the database's password record is damaged: it asks " + std::to_string(rounds) +
                    " rounds, more than the " + std::to_string(kMaxPasswordRounds) + " allowed",
                ErrorKind::kPassword);
  }
  if (rounds < 1 || stored.size() != kVerifierBytes) {
    throw Error("the database's password record is damaged", ErrorKind::kPassword);
  }
  std::string derived = Derive(password, salt, static_cast<int>(rounds));
  const bool match = SecretsEqual(derived.data(), stored.data(), kVerifierBytes);
  WipeSecret(derived.data(), derived.size());
  if (!match) throw Error("wrong password for the database", ErrorKind::kPassword);
}

void StorePassword(sqlite3* db, const std::string& password) {
  std::string salt(kSaltBytes, '\0');
  if (!FillRandom(salt.data(), kSaltBytes)) {
    throw Error("cannot make a random salt");
  }
  std::string verifier = Derive(password, salt, kPasswordRounds);
  Exec(db, "CREATE TABLE " + QuoteName(kPasswordTable) +
               " (salt BLOB NOT NULL, rounds INTEGER NOT NULL, verifier BLOB NOT NULL)");
  Stmt insert(db, "INSERT INTO " + QuoteName(kPasswordTable) +
                      " (salt, rounds, verifier) VALUES (?1, ?2, ?3)");
  sqlite3_bind_blob(insert.get(), 1, salt.data(), kSaltBytes, SQLITE_TRANSIENT);
  sqlite3_bind_int(insert.get(), 2, kPasswordRounds);
  sqlite3_bind_blob(insert.get(), 3, verifier.data(), kVerifierBytes, SQLITE_TRANSIENT);
  WipeSecret(verifier.data(), verifier.size());
  insert.Step();
}

}  // namespace engine
