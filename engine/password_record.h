// The password of a database file, as the file keeps it: a salted PBKDF2-HMAC-SHA256
// verifier in the engine's own table (kPasswordTable), never the password itself. A file
// without that table has no password.
#ifndef VANDREL_ENGINE_PASSWORD_RECORD_H_
#define VANDREL_ENGINE_PASSWORD_RECORD_H_

#include <string>

#include <sqlite3.h>

namespace engine {

// Whether the file `schema` ("main" or an attached file's alias) of `db` keeps a password
// verifier. Throws Error when its catalogue cannot be read.
bool HasPasswordTable(sqlite3* db, const std::string& schema);

// Checks `password` against the connected file's verifier; a file without one takes the
// empty password. Throws Error (its message naming the password, not saying it) when the
// password is missing or wrong, or the record is damaged.
void CheckPassword(sqlite3* db, const std::string& password);

// Stores a verifier of `password` (not empty) in the connected file, with a new random salt
// and the current round count. Throws Error on failure.
void StorePassword(sqlite3* db, const std::string& password);

}  // namespace engine

#endif  // VANDREL_ENGINE_PASSWORD_RECORD_H_
