// The connection and the SQLite tools shared by the engine's parts (see connection.h).
#include "engine/connection.h"

#include <optional>
#include <utility>

#include "base/strings.h"
#include "engine/functions.h"

namespace engine {

// Masks off the extended bits that sqlite3_extended_result_codes turns on, so an extended code
// maps by its primary one: SQLITE_BUSY_SNAPSHOT, 517, becomes 517 & 0xff = 5, SQLITE_BUSY, and so
// kLocked. Any code not listed is kStatement.
ErrorKind KindOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ErrorKind::kLocked;
    case SQLITE_CONSTRAINT:
      return ErrorKind::kConstraint;
    case SQLITE_INTERRUPT:  // only the time limit interrupts a statement
      return ErrorKind::kTimeout;
    case SQLITE_CANTOPEN:
      return ErrorKind::kCannotOpen;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ErrorKind::kDamaged;
    default:
      return ErrorKind::kStatement;
  }
}

Error Failure(sqlite3* db, int rc) {
  const ErrorKind kind = KindOf(rc);
  // Read at once, since sqlite3_errmsg describes only the most recent call on `db`.
  std::string message = sqlite3_errmsg(db);
  if (kind == ErrorKind::kLocked) {
    return Error("the database is locked by another connection (" + message + ")", kind);
  }
  return Error(message, kind);
}

Stmt::Stmt(sqlite3* db, const std::string& sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // Built before the finalize so that it keeps the prepare's message; a constructor that throws
    // runs no destructor, so the statement is finalized here.
    Error failure(sqlite3_errmsg(db), KindOf(rc));
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw failure;
  }
}

void Stmt::BindAll(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (BindValue(stmt_, static_cast<int>(i + 1), values[i]) != SQLITE_OK) {
      throw Error(sqlite3_errmsg(db_));
    }
  }
}

bool Stmt::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, a busy file or a broken constraint say, throws with the kind KindOf gives it.
  throw Failure(db_, rc);
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // sqlite3_exec's own message is preferred and is released with sqlite3_free; sqlite3_errmsg
    // serves when it gave none.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(text, KindOf(rc));
  }
}

int64_t QueryInt(sqlite3* db, const std::string& sql) {
  Stmt stmt(db, sql);
  return stmt.Step() ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Autocommit off means a transaction is already open, so this one becomes a savepoint. BEGIN
// IMMEDIATE takes the write lock at once, so a lock held elsewhere fails here before anything is
// written.
Transaction::Transaction(sqlite3* db) : db_(db), nested_(!sqlite3_get_autocommit(db)) {
  Exec(db_, nested_ ? "SAVEPOINT vandrel_statement" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (done_) return;
  if (nested_) {
    // ROLLBACK TO undoes the statement's changes but keeps the savepoint; RELEASE then drops it,
    // leaving the outer transaction open. Results are ignored, as a destructor must not throw.
    sqlite3_exec(db_, "ROLLBACK TO vandrel_statement; RELEASE vandrel_statement", nullptr, nullptr,
                 nullptr);
  } else {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  Exec(db_, nested_ ? "RELEASE vandrel_statement" : "COMMIT");
  // Set only after the commit succeeds, so a failed commit still rolls back in the destructor.
  done_ = true;
}

Connection::~Connection() {
  // Kept statements are finalized first; a handle given to sqlite3_close_v2 with statements still
  // open stays alive until they go.
  ClearStatements();
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Connection::Cached(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  // A full cache is emptied whole, which finalizes every statement handed out before; a caller
  // uses its pointer before its next call to Cached.
  if (statements_.size() >= kCachedStatements) ClearStatements();
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // A text that fails to prepare is not stored, so the next call prepares it again.
  if (rc != SQLITE_OK) {
    Error failure(sqlite3_errmsg(db_), KindOf(rc));
    sqlite3_finalize(stmt);
    throw failure;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

void Connection::ClearStatements() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

int64_t Connection::Run(const Translated& t, std::vector<Value>* returned) {
  sqlite3_stmt* stmt = Cached(t.sql);
  // Resets and clears the bindings on every exit, a throw included, so the kept statement can be
  // bound and stepped anew next time.
  StatementReset reset{stmt};
  for (size_t i = 0; i < t.binds.size(); ++i) {
    if (BindValue(stmt, static_cast<int>(i + 1), t.binds[i]) != SQLITE_OK) {
      throw Error(sqlite3_errmsg(db_));
    }
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // Only the first row's values are kept; later rows are stepped through so the statement runs
    // to its end.
    if (returned && returned->empty()) {
      const int n = sqlite3_column_count(stmt);
      for (int i = 0; i < n; ++i) returned->push_back(ColumnValue(stmt, i));
    }
  }
  if (rc != SQLITE_DONE) throw Failure(db_, rc);
  return sqlite3_changes64(db_);
}

const TableModel& Connection::MainTable(std::string_view name) {
  const int64_t cookie = SchemaCookie();
  // Any change of the cookie drops every kept model, not just the changed table's.
  if (cookie != tables_cookie_) {
    tables_.clear();
    tables_cookie_ = cookie;
  }
  std::string key = base::AsciiLower(name);
  auto it = tables_.find(key);
  if (it != tables_.end()) return it->second;
  std::optional<TableModel> model = LoadTable(db_, "main", name);
  if (!model) throw Error("no table '" + std::string(name) + "'");
  return tables_.emplace(std::move(key), std::move(*model)).first->second;
}

TableModel Connection::RequireTable(std::string_view schema, std::string_view name) {
  // A model of the connected file comes from the cache and is copied out; an attached file's model
  // is read afresh on each call.
  if (schema == "main") return MainTable(name);
  std::optional<TableModel> model = LoadTable(db_, schema, name);
  if (!model) throw Error("no table '" + std::string(name) + "' in the external database");
  return std::move(*model);
}

TableLookup Connection::MainTables() {
  // The lambda holds `this` and must not be called after the connection is destroyed.
  return [this](std::string_view name) { return RequireTable("main", name); };
}

int64_t Connection::SchemaCookie() {
  sqlite3_stmt* stmt = Cached("PRAGMA main.schema_version");
  StatementReset reset{stmt};
  if (const int rc = sqlite3_step(stmt); rc != SQLITE_ROW) throw Failure(db_, rc);
  return sqlite3_column_int64(stmt, 0);
}

int64_t Connection::DataVersion() {
  sqlite3_stmt* stmt = Cached("PRAGMA main.data_version");
  StatementReset reset{stmt};
  if (const int rc = sqlite3_step(stmt); rc != SQLITE_ROW) throw Failure(db_, rc);
  return sqlite3_column_int64(stmt, 0);
}

std::string RowidOf(const TableModel& model) {
  std::string name = model.RowidName();
  if (name.empty()) {
    throw Error("the rows of table '" + model.name + "' have no key a cursor can reach");
  }
  return name;
}

}  // namespace engine
