// Database components in the class library's vocabulary, over the engine: a query
// (TADOQuery) and a table (TADOTable). The run's steps speak only this interface.
//
// A component keeps a connection string; assigning it only stores the text, and the
// database named by it is opened at the next ExecSQL or Open (and kept open until the
// connection string changes). Connection strings are the Jet provider's:
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>[;Jet OLEDB:Database Password=<pw>]"
// an empty password and a missing clause both mean none. A value in double or single
// quotes is taken exactly (';', blanks and the doubled quote included).
//
// Every failure raises platform::EDatabaseError whose message names the failing operation
// and the engine's reason, and never contains the connection string or a password: the
// password only enters the engine's key derivation, so the message is the same whatever
// the password is.
//
// Text forms of field values: null is the empty text; numbers in decimal ("12", "3.5");
// booleans "True"/"False"; dates by platform::DateTimeToStr (the process's formats).
#ifndef VANDREL_PLATFORM_ADO_ADO_H_
#define VANDREL_PLATFORM_ADO_ADO_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"

namespace engine {
class Database;
}

namespace platform {

// The text form of a field value, as above (dates in the process's formats).
std::string FieldText(const engine::Value& value);

// What a connection string names: the database file and its password (empty when none).
struct ConnectionSettings {
  std::string path;
  std::string password;
};

// Parses a connection string: "key=value;key=value" with case-insensitive keys, the first
// of a key counting. A value may be enclosed in double or single quotes, which lets it
// hold a ';', blanks at its ends and (doubled) its own quote; an unquoted value is trimmed.
// Raises EDatabaseError when a part has no '=', a quote is not closed, text follows a
// closing quote, the provider is not Jet 4.0 (the message names that provider) or there is
// no data source; no other part of the text (which can hold a password) is quoted.
ConnectionSettings ParseConnectionString(const std::string& text);

enum class TDataAction { daFail = 0, daAbort = 1, daRetry = 2 };

// The SQL text of a query: a list of lines, joined by line ends.
class TStrings {
 public:
  void Clear() { lines_.clear(); }
  void Add(const std::string& line) { lines_.push_back(line); }
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

class TADOQuery;

// One field of the current row, by name. Reads and writes go to the query's row buffer.
class TField {
 public:
  TField(TADOQuery& query, int index) : query_(&query), index_(index) {}
  std::string AsString() const;
  // The field's value as the engine gives it (Null included), for comparing rows exactly.
  engine::Value Value() const;
  // REQUIRES: the query is in edit or insert state (after Edit or Append).
  void SetAsString(const std::string& text);
  const std::string& FieldName() const;

 private:
  TADOQuery* query_;
  int index_;
};

class TADOQuery {
 public:
  TADOQuery();
  ~TADOQuery();
  TADOQuery(const TADOQuery&) = delete;
  TADOQuery& operator=(const TADOQuery&) = delete;

  // REQUIRES: closed (raises EDatabaseError otherwise). Stores the text only.
  void SetConnectionString(const std::string& text);
  const std::string& ConnectionString() const { return connection_string_; }

  TStrings SQL;

  // Named parameter ":name" of the current SQL text, set before ExecSQL or Open.
  // Parameters not named in the text are ignored; a named one left unset is Null.
  void SetParameter(const std::string& name, const engine::Value& value);

  // Ends the open result; does nothing when closed. Posts nothing: a pending edit is lost.
  void Close();
  bool Active() const;

  // Runs the SQL text, which must not be a select. Returns the rows affected.
  // REQUIRES: closed.
  int ExecSQL();
  // Runs the SQL text as a select and positions on the first row.
  void Open();

  // Exact number of rows of the open result (appended rows count, deleted ones don't).
  // Moving the cursor (First, Next, Last, Locate) first saves a row in edit or insert
  // state, as Post does. Last makes the last row current and sets Eof, as the class
  // library does; Next from the last row sets Eof and keeps the last row current.
  int RecordCount() const;
  void First();
  void Next();
  void Last();
  bool Eof() const;

  // Raises EDatabaseError "Field '<name>' not found" for an unknown name (any letter case).
  TField FieldByName(const std::string& name);
  // nullptr-like: returns false when absent.
  bool HasField(const std::string& name) const;
  // The fields of the open result, in its column order. REQUIRES: open.
  int FieldCount() const;
  TField Fields(int index);

  // Finds the first row whose field equals `value` as the engine's "=" compares them (a
  // whole text without regard to letter case; a text sought in a number or date field read
  // as a number or date; Null matches only Null, never the empty text), makes it current
  // and returns true; returns false and keeps the position otherwise. Costs O(1) after
  // the first call on a field: an index is built once and kept up to date by Append, Post
  // and Delete.
  bool Locate(const std::string& field, const engine::Value& value);

  // Row changes on the open result, written through to the database at once.
  void Edit();    // the current row enters edit state
  void Append();  // a new empty row enters insert state, placed after the last row
  // Deletes the current row in the database and the result; the next row becomes current
  // (the previous one, with Eof set, when the last row was deleted). In insert state it
  // only discards the new row.
  void Delete();
  // Saves the row in edit or insert state. On failure the OnPostError event is called
  // with daFail as the proposed action: daFail raises the error, daAbort raises a silent
  // EAbort, daRetry tries the save again. The failed row is not stored either way, and the
  // query leaves edit or insert state.
  void Post();

  // Saves and deletions on the open result from BeginRowBatch() on, and statements run by
  // ExecSQL that write rows of the query's own database alone (update, delete, an insert
  // naming no other file), are committed together by EndRowBatch() (or the query's next
  // other statement, or when its database is closed) instead of one by one; each still
  // succeeds or fails by itself, and a failed one leaves the earlier ones in place.
  // EndRowBatch raises EDatabaseError when the commit fails, which undoes the batch. A
  // closed query connects to its database for the batch.
  void BeginRowBatch();
  void EndRowBatch();

  // A transaction on the query's own connection, as its connection object's BeginTrans,
  // CommitTrans and RollbackTrans: the statements run from BeginTrans on (ExecSQL, Open,
  // row changes) take effect together or not at all, across every file they write, a
  // file named by "in '<file>'" included (which must be named by the transaction's first
  // statement when it is written). CommitTrans returns once the changes are on the disk
  // and raises EDatabaseError when the commit fails, keeping nothing. A file held open by
  // another connection cannot take part: the statement naming it raises EDatabaseError.
  // Assigning another connection string (ConnectDatabase) or destroying the query rolls an
  // open transaction back. REQUIRES: none open (BeginTrans); one open (the others).
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  std::function<void(TADOQuery& query, const std::exception& error, TDataAction& action)>
      OnPostError;

  // Internal to the components.
  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  void EndTrans(const char* operation, void (engine::Database::*end)());

  std::string connection_string_;
  std::unique_ptr<Impl> impl_;
};

// A table component: used to open one table and look at its fields.
class TADOTable {
 public:
  TADOTable();
  ~TADOTable();
  TADOTable(const TADOTable&) = delete;
  TADOTable& operator=(const TADOTable&) = delete;

  // REQUIRES: closed. Stores the text only.
  void SetConnectionString(const std::string& text);
  const std::string& ConnectionString() const { return connection_string_; }
  void SetTableName(const std::string& name) { table_name_ = name; }
  const std::string& TableName() const { return table_name_; }

  // Opens the database and the table. Raises EDatabaseError when either is missing,
  // locked or damaged.
  void Open();
  void Close();
  bool Active() const { return active_; }
  // Whether the open table has a field of that name, without regard to letter case.
  bool FindField(const std::string& name) const;

 private:
  std::string connection_string_;
  std::string table_name_;
  bool active_ = false;
  std::vector<std::string> fields_;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_ADO_ADO_H_
