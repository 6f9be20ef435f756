// The engine's public face: a database file that speaks the Jet SQL dialect of the
// updater's statements, stored as an SQLite 3 file. Knows nothing of the updater.
//
// Every failure is an engine::Error (an exception) with a message a person can read and a
// kind a caller can act on (error.h).
// A failed statement leaves the database as it was: each statement and each row write
// is atomic on its own. A transaction (BeginTransaction) makes several statements, over
// one file or several, one change that is on the disk when it commits.
#ifndef VANDREL_ENGINE_DATABASE_H_
#define VANDREL_ENGINE_DATABASE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/column_kind.h"
#include "engine/error.h"
#include "engine/rowid_list.h"
#include "engine/value.h"

namespace engine {

// Named statement parameters, keyed without the leading colon ("star" for ":star").
using Params = std::map<std::string, Value>;

// The Jet type of a column as declared, in one canonical lower-case spelling:
// "varchar(N)", "memo", "tinyint", "smallint", "int", "float", "real", "bit",
// "datetime", "currency", "counter".
// In a select's result, `source` names the table column whose values the result column
// shows (under its own name when the select renames it with "as"); it is empty for a
// computed column and in the columns of a table.
struct ColumnInfo {
  std::string name;
  std::string type;
  std::string source;
  std::optional<JetKind> kind;  // the kind of `type`; none for a computed column
};

// A snapshot of a select's rows. When the select reads one base table of the connected
// database, `table` names it and `rowids` holds each row's rowid, so a cursor can write
// rows back through Database::UpdateRow/DeleteRow/InsertRow; otherwise `table` is empty.
//
// A keyset (from Database::QueryKeys) holds the rowids alone: `rows` stays empty and the
// rows are read when they are needed, by Database::FetchRows, through `fetch_sql` (the
// select's items and rowid, up to its "WHERE <rowid>") with `fetch_binds` and the rowids
// bound last.
struct RowSet {
  std::vector<ColumnInfo> columns;  // result columns; type empty for computed columns
  std::vector<std::vector<Value>> rows;
  RowidList rowids;  // same length as rows when `table` is set
  std::string table;
  std::string fetch_sql;  // set in a keyset only
  std::vector<Value> fetch_binds;

  bool IsKeyset() const { return !fetch_sql.empty(); }
};

// A caller's confinement of the files it works on: whether the database file `path` (as
// the caller or a statement names it) may be opened, because it really lies where the
// caller's files are confined to. The engine asks before it opens or attaches a file.
using FileConfinement = std::function<bool(const std::string& path)>;

class Database {
 public:
  // Opens the existing database file at `path`. `password` empty means none. Given
  // `confinement`, the file, and every file a statement later names with "in '<file>'",
  // is opened only when it allows it; a file it refuses is one that cannot be opened.
  // On failure (missing file, not a database, held locked by another process, wrong or
  // missing password, refused by the confinement) throws Error and leaves the file's
  // bytes untouched.
  static std::unique_ptr<Database> Open(const std::string& path, const std::string& password,
                                        FileConfinement confinement = {});

  // Makes a new, empty database at `path`, protected by `password` when it is not empty;
  // the file keeps only a salted verifier of the password. Throws Error when `path` exists.
  static std::unique_ptr<Database> Create(const std::string& path, const std::string& password);

  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement that is not a select. Returns the number of rows affected
  // (0 for DDL; a select given here runs and returns 0). Throws Error on any failure;
  // the database is then unchanged. A value written to a column is converted to the
  // column's type: a number text to a number, an empty text to Null in a number, Bit or
  // date column, a "yyyy-MM-dd[ HH:mm:ss]" text to a date; a text literal too long for its
  // column fails the statement before any row is read.
  virtual int64_t Execute(std::string_view sql, const Params& params = {}) = 0;

  // Runs one select and returns its rows. Throws Error on any failure.
  virtual RowSet Query(std::string_view sql, const Params& params = {}) = 0;

  // Runs one select like Query, but when the select reads one base table of the connected
  // database (without grouping, aggregates or distinct) only the rowids of its rows are
  // kept, in the select's order: a keyset, whose rows are read one at a time by FetchRow,
  // so that a cursor over a large table holds eight bytes a row. Other selects return
  // their rows as Query does. Throws Error on any failure.
  virtual RowSet QueryKeys(std::string_view sql, const Params& params = {}) = 0;

  // Reads the rows `rowids` of the keyset `keys` as they are now, each in the order of
  // keys.columns, in one statement: (*rows)[i] is the row of rowids[i], or empty when that
  // row no longer exists. Throws Error on failure.
  virtual void FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                         std::vector<std::vector<Value>>* rows) = 0;

  // Reads the result column `column` of the keyset `keys`, which must show a column of its
  // table, for the rows `rowids` as they are now, in one statement: (*values)[i] is the
  // value of rowids[i], Null when that row no longer exists (as a cursor shows such a row).
  // What a Locate index needs of a large cursor, without reading whole rows. Throws Error
  // on failure.
  virtual void FetchColumn(const RowSet& keys, size_t column, const std::vector<int64_t>& rowids,
                           std::vector<Value>* values) = 0;

  // The columns of `table` in order. Throws Error when there is no such table.
  virtual std::vector<ColumnInfo> Columns(std::string_view table) = 0;

  // The names of the tables a statement can reach, as stored, in alphabetical order
  // without regard to letter case. Throws Error on failure.
  virtual std::vector<std::string> Tables() = 0;

  // Row writes behind a cursor. Values are converted to the column's type as an
  // assignment in a statement would be (texts to numbers and dates, sizes checked).
  // Each call is atomic; on failure it throws Error and changes nothing. Given `stored`,
  // an update or insert also hands back the row as stored (defaults and counters
  // included), in the order of Columns(table), with no second read.
  virtual void UpdateRow(std::string_view table, int64_t rowid,
                         const std::vector<std::pair<std::string, Value>>& fields,
                         std::vector<Value>* stored = nullptr) = 0;
  virtual void DeleteRow(std::string_view table, int64_t rowid) = 0;

  // Row writes (UpdateRow, InsertRow, DeleteRow) made after BeginRowBatch(), and
  // statements run by Execute that write rows of the connected file alone (an update, a
  // delete, an insert naming no other file), are committed together: by EndRowBatch(), by
  // the next other statement run here (Execute, Query, QueryKeys) or when the database is
  // closed; one commit instead of one a row or a statement. Each write stays atomic by
  // itself: a failed one undoes only itself, and the writes before it are kept. Other
  // connections see the writes once they are committed. EndRowBatch throws Error when the
  // commit fails; the batch's writes are then undone.
  virtual void BeginRowBatch() = 0;
  virtual void EndRowBatch() = 0;
  // Statements run from BeginTransaction() to CommitTransaction() take effect together or
  // not at all, across every file they write: the connected file, and a file that a
  // statement names with "in '<file>'", which stays attached until the transaction ends.
  // A file the transaction writes besides the connected one must join it with the
  // transaction's first statement; a file only read may join later.
  //
  // For the length of the transaction the files it writes leave WAL for a rollback
  // journal, through which SQLite commits several files as one; a file that another
  // connection holds open cannot leave WAL, and the statement that names it (or
  // BeginTransaction, for the connected file) then throws Error. CommitTransaction()
  // returns once the changes are on the disk, so that a later change may rely on them
  // surviving a power cut; a crash before that leaves none of them, once the files are
  // opened again. On failure it throws Error and nothing of the transaction is kept.
  // RollbackTransaction() undoes the transaction's statements. Closing the database with
  // a transaction open rolls it back.
  // REQUIRES: no transaction open (Begin); a transaction open (Commit, Rollback).
  virtual void BeginTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;

  // Returns the new row's rowid.
  virtual int64_t InsertRow(std::string_view table,
                            const std::vector<std::pair<std::string, Value>>& fields,
                            std::vector<Value>* stored = nullptr) = 0;
  // Re-reads one row, in the order of Columns(table) (after an insert or update, to see
  // defaults and counters). Throws Error when the row is gone.
  virtual std::vector<Value> ReadRow(std::string_view table, int64_t rowid) = 0;

 protected:
  Database() = default;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_DATABASE_H_
