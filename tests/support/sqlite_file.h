// Reading a database file by SQLite alone, as another program would, beside the connection a
// test holds: what the file itself says, whatever the engine has cached.
#ifndef VANDREL_TESTS_SUPPORT_SQLITE_FILE_H_
#define VANDREL_TESTS_SUPPORT_SQLITE_FILE_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace test_support {

// The first value of the first row of `sql` (a pragma or a select) run read-only on the
// file `path`, as a whole number; -1 when the file cannot be opened or `sql` gives no row.
inline int64_t SqliteInteger(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t value = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_SQLITE_FILE_H_
