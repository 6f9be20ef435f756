// One open SQLite connection of the engine, and the small tools every part that speaks to
// SQLite shares: prepared statements, statements run to their end, a statement's own
// transaction. A Connection owns the handle and what is kept for it: the prepared
// statements it reuses and the models of the connected file's tables.
//
// Every failure is an engine::Error with SQLite's message (a lock held by another
// connection said so).
#ifndef VANDREL_ENGINE_CONNECTION_H_
#define VANDREL_ENGINE_CONNECTION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "engine/error.h"
#include "engine/schema.h"
#include "engine/translator.h"
#include "engine/value.h"

namespace engine {

// The kind of a failure that SQLite reports with result code `rc`.
ErrorKind KindOf(int rc);

// The failure of a step that gave `rc` on `db`: SQLite's message (a lock held elsewhere is
// said so) and the kind of `rc`.
Error Failure(sqlite3* db, int rc);

// A statement prepared for one use, finalized when the scope ends.
class Stmt {
 public:
  // Throws Error when `sql` does not prepare.
  Stmt(sqlite3* db, const std::string& sql);
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // Binds `values` to ?1, ?2, ... Throws Error on failure.
  void BindAll(const std::vector<Value>& values);
  // Steps once; true on a row, false when done. Throws Error on failure.
  bool Step();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs `sql` (one statement or several, nothing bound). Throws Error on failure.
void Exec(sqlite3* db, const std::string& sql);

// The first column of the first row of `sql`, 0 when it returns no row.
int64_t QueryInt(sqlite3* db, const std::string& sql);

// A statement's own transaction, which rolls back unless committed. Inside a transaction
// already open on the connection it is a savepoint of that transaction, so that it undoes
// only itself.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // Throws Error when the commit fails; the destructor then rolls back.
  void Commit();

 private:
  sqlite3* db_;
  bool nested_;
  bool done_ = false;
};

class Connection {
 public:
  // Takes `db`, which is open and configured; closes it on destruction, with every
  // statement kept for it.
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  // A prepared statement for `sql`, prepared once and kept for the connection's life, so
  // that row operations and repeated statements prepare nothing anew. Throws Error when it
  // does not prepare.
  // REQUIRES: the caller resets it when done (StatementReset).
  sqlite3_stmt* Cached(const std::string& sql);

  // Resets a cached statement and its bindings when the scope ends.
  struct StatementReset {
    sqlite3_stmt* stmt;
    ~StatementReset() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  };

  // Runs a translated statement to its end (cached); returns the rows it changed. With
  // `returned`, the statement ends in a RETURNING clause and the values of its (single)
  // returned row are stored there. Throws Error on failure.
  int64_t Run(const Translated& t, std::vector<Value>* returned = nullptr);

  // The model of table `name` of the connected file (schema "main"), read from SQLite's
  // catalogue once and kept while the file's schema cookie stays the same (any schema
  // change, by this connection or another, moves it). The reference is valid until the
  // next call. Throws Error when there is no such table.
  const TableModel& MainTable(std::string_view name);

  // The model of table `name` in `schema` ("main" or an attached file's alias), as a copy.
  // Throws Error when there is no such table.
  TableModel RequireTable(std::string_view schema, std::string_view name);

  // How the subqueries of a statement find their tables: always in the connected file.
  TableLookup MainTables();

  // The connected file's schema cookie, and its data version (which moves when another
  // connection commits to the file).
  int64_t SchemaCookie();
  int64_t DataVersion();

 private:
  static constexpr size_t kCachedStatements = 64;
  void ClearStatements();

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::unordered_map<std::string, TableModel> tables_;  // by lower-case name
  int64_t tables_cookie_ = -1;
};

// The name of the row key of `model`, for the row operations that reach rows by rowid.
// Throws Error when the table's columns take every name of it.
std::string RowidOf(const TableModel& model);

}  // namespace engine

#endif  // VANDREL_ENGINE_CONNECTION_H_
