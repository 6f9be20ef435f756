// The engine on SQLite: opening and creating database files, the password verifier, and
// the execution of each kind of statement. Divided into: SQLite helpers, files and
// passwords, attached files ("in '<file>'"), the statements, the row operations.
#include "engine/database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

#include "engine/equality.h"
#include "engine/functions.h"
#include "engine/jet_types.h"
#include "engine/parser.h"
#include "engine/password_crypto.h"
#include "engine/schema.h"
#include "engine/strings.h"
#include "engine/translator.h"

namespace engine {
namespace {

// PBKDF2-HMAC-SHA256 rounds for a new password verifier. Each file records its own count,
// so this can change without breaking older files. 2,000 rounds keep an Open well under
// a few milliseconds while still making each guess cost a key derivation.
constexpr int kPasswordRounds = 2000;
constexpr int kSaltBytes = 16;
constexpr int kVerifierBytes = 32;
// How long a statement waits for a lock held by another connection before it fails.
constexpr int kBusyTimeoutMs = 200;

// ---- SQLite helpers ----

// The message of a failed step; a lock held elsewhere is said so.
std::string Describe(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  std::string message = sqlite3_errmsg(db);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return "the database is locked by another connection (" + message + ")";
  }
  return message;
}

class Stmt {
 public:
  Stmt(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throw Error(message);
    }
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  void BindAll(const std::vector<Value>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (BindValue(stmt_, static_cast<int>(i + 1), values[i]) != SQLITE_OK) {
        throw Error(sqlite3_errmsg(db_));
      }
    }
  }
  // Steps once; true on a row, false when done. Throws Error on failure.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(Describe(db_, rc));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(text);
  }
}

int64_t QueryInt(sqlite3* db, const std::string& sql) {
  Stmt stmt(db, sql);
  return stmt.Step() ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

// Makes the file `schema` of `db` ready to join a transaction over several files: synced
// at every commit, with a rollback journal instead of WAL. SQLite commits a transaction
// that writes several files atomically only through a super-journal, in which WAL files
// take no part (each would commit on its own). Throws Error when the file keeps WAL,
// which it does while another connection has it open.
void UseRollbackJournal(sqlite3* db, const std::string& schema) {
  Exec(db, "PRAGMA " + schema + ".synchronous=FULL");
  Stmt mode(db, "PRAGMA " + schema + ".journal_mode=DELETE");
  const std::string now =
      mode.Step() ? reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)) : "";
  if (now != "delete") {
    throw Error("the database file is in use by another connection and cannot join a transaction");
  }
}

// Returns the file `schema` of `db` to WAL with normal syncing, as every file is kept
// outside a transaction over several files. Quietly leaves it as it is when it cannot
// (another connection holds it); the next open of the file sets WAL again.
void UseWriteAheadLog(sqlite3* db, const std::string& schema) {
  for (const std::string pragma : {".journal_mode=WAL", ".synchronous=NORMAL"}) {
    const std::string sql = "PRAGMA " + schema + pragma;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
}

// A statement's own transaction, which rolls back unless committed. Inside a caller's
// transaction (Database::BeginTransaction) it is a savepoint of that transaction, so that
// it undoes only itself.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), nested_(!sqlite3_get_autocommit(db)) {
    Exec(db_, nested_ ? "SAVEPOINT vandrel_statement" : "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (done_) return;
    if (nested_) {
      sqlite3_exec(db_, "ROLLBACK TO vandrel_statement; RELEASE vandrel_statement", nullptr,
                   nullptr, nullptr);
    } else {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    Exec(db_, nested_ ? "RELEASE vandrel_statement" : "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool nested_;
  bool done_ = false;
};

// ---- Files and passwords ----

// A file system path from the engine's UTF-8 text (on Windows the narrow form would be
// read in the ANSI code page).
std::filesystem::path FsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(FsPath(path), ec);
}

// Deletes the super-journals in the folder of `path` (SQLite names them after the file
// that committed: "<file>-mj" and nine hexadecimal digits) that name no journal still
// there. A transaction over several files ended after its super-journal was made, but
// before any file's journal named it, leaves one that nothing reads or removes; once every
// journal it names is gone, it decides nothing. One that names a journal still present is
// left to SQLite, which reads it when that journal's file is next opened.
void RemoveOrphanedSuperJournals(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file = FsPath(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    const size_t mark = name.size() >= 12 ? name.size() - 12 : 0;
    if (name.size() <= 12 || name.compare(mark, 3, u8"-mj") != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(mark + 3), name.end(),
                     [](char8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); })) {
      continue;
    }
    std::error_code status;
    if (!it->is_regular_file(status) || it->file_size(status) > (1u << 20)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string names((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) continue;
    bool named_journal_left = false;
    for (size_t start = 0; start < names.size();) {
      const size_t stop = std::min(names.find('\0', start), names.size());
      if (stop > start && FileExists(names.substr(start, stop - start))) named_journal_left = true;
      start = stop + 1;
    }
    if (!named_journal_left) fs::remove(it->path(), status);
  }
}

// Checks that `path` is an existing SQLite database file without changing it.
void RequireDatabaseFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(FsPath(path), ec);
  if (!std::filesystem::exists(status)) {
    throw Error("database file '" + path + "' does not exist");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw Error("'" + path + "' is not a database file");
  }
  std::ifstream in(FsPath(path), std::ios::binary);
  char header[16] = {};
  if (!in || !in.read(header, sizeof header) ||
      std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
    throw Error("'" + path + "' is not a database file");
  }
}

std::string Derive(const std::string& password, const std::string& salt, int rounds) {
  std::string out;
  if (!DerivePbkdf2Sha256(password, salt, rounds, kVerifierBytes, out)) {
    throw Error("cannot derive the password verifier");
  }
  return out;
}

bool HasPasswordTable(sqlite3* db, const std::string& schema) {
  Stmt stmt(db, "SELECT 1 FROM " + QuoteName(schema) +
                    ".sqlite_schema WHERE type='table' AND name=" + QuoteText(kPasswordTable));
  return stmt.Step();
}

void CheckPassword(sqlite3* db, const std::string& password) {
  if (!HasPasswordTable(db, "main")) return;  // no password: any empty password opens it
  if (password.empty()) throw Error("the database is protected by a password");
  Stmt stmt(db, "SELECT salt, rounds, verifier FROM " + QuoteName(kPasswordTable));
  if (!stmt.Step()) throw Error("the database's password record is damaged");
  auto blob = [&](int column) {
    const void* p = sqlite3_column_blob(stmt.get(), column);
    return std::string(static_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt.get(), column)));
  };
  const std::string salt = blob(0);
  const int rounds = sqlite3_column_int(stmt.get(), 1);
  const std::string stored = blob(2);
  if (rounds < 1 || stored.size() != kVerifierBytes) {
    throw Error("the database's password record is damaged");
  }
  std::string derived = Derive(password, salt, rounds);
  const bool match = SecretsEqual(derived.data(), stored.data(), kVerifierBytes);
  WipeSecret(derived.data(), derived.size());
  if (!match) throw Error("wrong password for the database");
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

// A URI for ATTACH that opens an existing file for reading and writing and never creates it.
std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri + "?mode=rw";
}

// Sets up a freshly opened connection: our functions, no double-quoted string literals,
// writable schema allowed (for widening columns), lock wait, WAL with normal syncing.
void Configure(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  if (RegisterFunctions(db) != SQLITE_OK) throw Error(sqlite3_errmsg(db));
}

// A condition, in SQL over the stored value `q`, that holds only for values the conversion
// to a column of type `to` gives back unchanged (so that a copy may store them as they
// are), or empty when no such test is kept for that type. Texts with no more bytes than
// the column takes characters, whole numbers within the column's range, and -1 or 0 in a
// yes/no column qualify; Null qualifies, except in a yes/no column, where it becomes False.
// A value stored by another program in another form (a Null or 1 in a yes/no column, a
// fraction in a whole-number column, a BLOB, a text with a NUL byte beyond the size) fails
// the test and is converted as any other copy converts it.
std::string StoredAsIs(const std::string& q, const JetType& to) {
  switch (to.kind) {
    case JetKind::kText:
      return q + " IS NULL OR (typeof(" + q + ") = 'text' AND length(CAST(" + q +
             " AS BLOB)) <= " + std::to_string(to.size) + ")";
    case JetKind::kMemo:
      return "typeof(" + q + ") IN ('null', 'text')";
    case JetKind::kTinyInt:
    case JetKind::kSmallInt:
    case JetKind::kInt: {
      const Range range = RangeOf(to.kind);
      return q + " IS NULL OR (typeof(" + q + ") = 'integer' AND " + q + " BETWEEN " +
             std::to_string(range.low) + " AND " + std::to_string(range.high) + ")";
    }
    case JetKind::kBit:
      return "typeof(" + q + ") = 'integer' AND " + q + " IN (0, -1)";
    default:
      return "";
  }
}

// ---- The database ----

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  ~SqliteDatabase() override {
    // A caller's transaction that was never committed is undone; a batch of row writes is
    // kept, as its commit promises.
    if (!sqlite3_get_autocommit(db_)) {
      sqlite3_exec(db_, in_transaction_ ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
    }
    ClearStatements();
    sqlite3_close_v2(db_);
  }

  int64_t Execute(std::string_view sql, const Params& params) override;
  RowSet Query(std::string_view sql, const Params& params) override;
  RowSet QueryKeys(std::string_view sql, const Params& params) override;
  void FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                 std::vector<std::vector<Value>>* rows) override;
  void FetchColumn(const RowSet& keys, size_t column, const std::vector<int64_t>& rowids,
                   std::vector<Value>* values) override;
  std::vector<ColumnInfo> Columns(std::string_view table) override;
  std::vector<std::string> Tables() override;
  void UpdateRow(std::string_view table, int64_t rowid,
                 const std::vector<std::pair<std::string, Value>>& fields,
                 std::vector<Value>* stored) override;
  void DeleteRow(std::string_view table, int64_t rowid) override;
  void BeginRowBatch() override { row_batch_ = true; }
  void EndRowBatch() override {
    row_batch_ = false;
    CommitRowBatch();
  }
  int64_t InsertRow(std::string_view table,
                    const std::vector<std::pair<std::string, Value>>& fields,
                    std::vector<Value>* stored) override;
  std::vector<Value> ReadRow(std::string_view table, int64_t rowid) override;
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() override;

 private:
  // An attached file for the length of one statement ("in '<file>'"). Inside a caller's
  // transaction the file stays attached until the transaction ends (SQLite cannot detach
  // a file a transaction holds), syncing each commit, and a later statement naming the
  // same file under the same alias uses it as it is.
  class Attachment {
   public:
    // `written`: the statement writes the file (its sync level is set as it joins a
    // transaction, which must not have begun yet); a file only read may join later.
    Attachment(SqliteDatabase& owner, const std::string& path, const std::string& alias,
               bool written)
        : db_(owner.db_), alias_(alias) {
      if (owner.in_transaction_) {
        auto kept = owner.kept_files_.find(alias);
        if (kept != owner.kept_files_.end()) {
          if (kept->second.path != path) {
            throw Error("database file '" + path +
                        "' cannot join the transaction: another file is attached in its place");
          }
          return;
        }
        if (owner.transaction_begun_ && written) {
          throw Error("database file '" + path +
                      "' can be written in a transaction only from its first statement on");
        }
      }
      RequireDatabaseFile(path);
      {
        Stmt attach(db_, "ATTACH DATABASE ?1 AS " + QuoteName(alias_));
        const std::string uri = FileUri(path);
        sqlite3_bind_text(attach.get(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
        try {
          attach.Step();
        } catch (const Error& e) {
          throw Error("cannot open database file '" + path + "': " + e.what());
        }
      }
      attached_ = true;
      bool has_password = false;
      try {
        has_password = HasPasswordTable(db_, alias_);
      } catch (const Error& e) {
        Detach();
        throw Error("cannot read database file '" + path + "': " + e.what());
      }
      if (has_password) {
        Detach();
        throw Error("database file '" + path + "' is protected by a password");
      }
      if (owner.in_transaction_) {
        if (written) {
          try {
            UseRollbackJournal(db_, QuoteName(alias_));
          } catch (const Error& e) {
            Detach();
            throw Error("database file '" + path + "': " + e.what());
          }
        }
        owner.kept_files_.emplace(alias_, KeptFile{path, written});
        attached_ = false;  // detached when the transaction ends
      }
    }
    ~Attachment() { Detach(); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

   private:
    void Detach() {
      if (!attached_) return;
      attached_ = false;
      const std::string sql = "DETACH DATABASE " + QuoteName(alias_);
      sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3* db_;
    std::string alias_;
    bool attached_ = false;
  };

  // The name of the row key of `model`, for the row operations behind a cursor.
  static std::string RowidOf(const TableModel& model) {
    std::string name = model.RowidName();
    if (name.empty()) {
      throw Error("the rows of table '" + model.name + "' have no key a cursor can reach");
    }
    return name;
  }

  TableModel RequireTable(std::string_view schema, std::string_view name) {
    if (schema == "main") return MainTable(name);
    std::optional<TableModel> model = LoadTable(db_, schema, name);
    if (!model) throw Error("no table '" + std::string(name) + "' in the external database");
    return std::move(*model);
  }

  // How the subqueries of a statement find their tables: always in the connected file.
  TableLookup MainTables() {
    return [this](std::string_view name) { return RequireTable("main", name); };
  }

  // The model of a table of the connected file, read from SQLite's catalogue once and kept
  // while the file's schema cookie stays the same (any schema change, by this connection or
  // another, moves it). The reference is valid until the next call.
  const TableModel& MainTable(std::string_view name) {
    const int64_t cookie = SchemaCookie();
    if (cookie != tables_cookie_) {
      tables_.clear();
      tables_cookie_ = cookie;
    }
    std::string key(name);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto it = tables_.find(key);
    if (it != tables_.end()) return it->second;
    std::optional<TableModel> model = LoadTable(db_, "main", name);
    if (!model) throw Error("no table '" + std::string(name) + "'");
    return tables_.emplace(std::move(key), std::move(*model)).first->second;
  }

  int64_t SchemaCookie() {
    sqlite3_stmt* stmt = Cached("PRAGMA main.schema_version");
    StatementReset reset{stmt};
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) throw Error(sqlite3_errmsg(db_));
    return sqlite3_column_int64(stmt, 0);
  }

  // A prepared statement for `sql`, prepared once and kept for the connection's life;
  // the row operations behind a cursor and repeated statements prepare nothing anew.
  // REQUIRES: the caller resets it when done (StatementReset).
  sqlite3_stmt* Cached(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    if (statements_.size() >= kCachedStatements) ClearStatements();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      throw Error(message);
    }
    statements_.emplace(sql, stmt);
    return stmt;
  }

  void ClearStatements() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
  }

  // Runs a statement to its end; returns the rows it changed. With `returned`, the
  // statement ends in a RETURNING clause and the values of its (single) returned row are
  // stored there.
  int64_t Run(const Translated& t, std::vector<Value>* returned = nullptr) {
    sqlite3_stmt* stmt = Cached(t.sql);
    StatementReset reset{stmt};
    for (size_t i = 0; i < t.binds.size(); ++i) {
      if (BindValue(stmt, static_cast<int>(i + 1), t.binds[i]) != SQLITE_OK) {
        throw Error(sqlite3_errmsg(db_));
      }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (returned && returned->empty()) {
        const int n = sqlite3_column_count(stmt);
        for (int i = 0; i < n; ++i) returned->push_back(ColumnValue(stmt, i));
      }
    }
    if (rc != SQLITE_DONE) throw Error(Describe(db_, rc));
    return sqlite3_changes64(db_);
  }

  template <typename Take>
  void FetchKeyed(const RowSet& keys, std::string sql, const std::string& rowid,
                  const std::vector<int64_t>& rowids, Take take);

  RowSet Select(const sql::Select& select, const Params& params, bool keys_only = false);
  int64_t Insert(const sql::Insert& insert, const Params& params);
  int64_t InsertSelect(const sql::Insert& insert, const TableModel& target, const Params& params);
  int64_t Update(const sql::Update& update, const Params& params);
  int64_t Delete(const sql::Delete& del, const Params& params);
  void CreateTable(const sql::CreateTable& create);
  void CreateIndex(const sql::CreateIndex& index);
  void AddColumn(const sql::AddColumn& add);
  void AlterColumn(const sql::AlterColumn& alter);
  void DropColumn(const sql::DropColumn& drop);
  void DropTable(const sql::DropTable& drop);
  void DropIndex(const sql::DropIndex& drop);
  void RewriteDefinition(const TableModel& model);
  void CheckNewColumnValue(const std::string& column_sql);
  void Rebuild(const TableModel& old_model, const TableModel& new_model, size_t changed);
  std::string DefaultSql(const sql::ColumnDef& column, const JetType& type);

  // Resets a cached statement and its bindings when the scope ends.
  struct StatementReset {
    sqlite3_stmt* stmt;
    ~StatementReset() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  };
  static constexpr size_t kCachedStatements = 64;

  // A row write in a batch opens the batch's transaction when none is open.
  void JoinRowBatch() {
    BeginIfPending();
    if (row_batch_ && sqlite3_get_autocommit(db_)) Exec(db_, "BEGIN IMMEDIATE");
  }
  // Commits the writes of a batch, if any are pending. Inside a caller's transaction they
  // are part of it and wait for its commit.
  void CommitRowBatch() {
    if (in_transaction_ || sqlite3_get_autocommit(db_)) return;
    try {
      Exec(db_, "COMMIT");
    } catch (const Error&) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  bool row_batch_ = false;

  // A caller's transaction: opened by BeginTransaction, begun in SQLite by the first
  // statement after its files are attached (a file's sync level cannot change inside a
  // transaction), ended by CommitTransaction or RollbackTransaction.
  void JoinFiles(const sql::Statement& statement);
  void BeginIfPending() {
    if (!in_transaction_ || transaction_begun_) return;
    Exec(db_, "BEGIN");
    transaction_begun_ = true;
  }
  void EndTransaction();
  bool in_transaction_ = false;
  bool transaction_begun_ = false;
  struct KeptFile {
    std::string path;
    bool written;  // in a rollback journal for the transaction, back to WAL after it
  };
  std::map<std::string, KeptFile> kept_files_;  // by alias, attached until the end

  // Rowids by value of one text column, for repeated equality deletes (DeleteByLookup).
  struct ValueLookup {
    std::string key;  // table and column, as stored, joined by a NUL
    std::unordered_map<std::string, std::vector<int64_t>> rowids;  // by TextEqualityKey
    int64_t data_version = 0;
    int64_t cookie = 0;
    int64_t changes = 0;
  };
  std::optional<int64_t> DeleteByLookup(const sql::Delete& del, const TableModel& table,
                                        const Params& params);
  bool ColumnIsIndexed(const std::string& table, const std::string& column);
  int64_t DataVersion();
  std::optional<ValueLookup> lookup_;
  std::string last_lookup_key_;

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::unordered_map<std::string, TableModel> tables_;  // by lower-case name
  int64_t tables_cookie_ = -1;
};

// ---- Transactions ----

void SqliteDatabase::BeginTransaction() {
  if (in_transaction_) throw Error("a transaction is already open");
  CommitRowBatch();
  // The connected file now, the files a statement writes as they join.
  try {
    UseRollbackJournal(db_, "main");
  } catch (const Error&) {
    UseWriteAheadLog(db_, "main");
    throw;
  }
  in_transaction_ = true;
  transaction_begun_ = false;
}

// Attaches the files a statement names before the transaction begins in SQLite, the
// written one with its sync level set.
void SqliteDatabase::JoinFiles(const sql::Statement& statement) {
  if (!in_transaction_ || transaction_begun_) return;
  if (const auto* insert = std::get_if<sql::Insert>(&statement)) {
    if (insert->target.path) Attachment(*this, *insert->target.path, "vandrel_target", true);
    if (insert->select && insert->select->from.path) {
      Attachment(*this, *insert->select->from.path, "vandrel_source", false);
    }
  } else if (const auto* select = std::get_if<sql::Select>(&statement)) {
    if (select->from.path) Attachment(*this, *select->from.path, "vandrel_source", false);
  }
}

void SqliteDatabase::CommitTransaction() {
  if (!in_transaction_) throw Error("no transaction is open");
  if (transaction_begun_ && !sqlite3_get_autocommit(db_)) {
    try {
      Exec(db_, "COMMIT");
    } catch (const Error&) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      EndTransaction();
      throw;
    }
  }
  EndTransaction();
}

void SqliteDatabase::RollbackTransaction() {
  if (!in_transaction_) throw Error("no transaction is open");
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  EndTransaction();
}

void SqliteDatabase::EndTransaction() {
  in_transaction_ = false;
  transaction_begun_ = false;
  for (const auto& [alias, file] : kept_files_) {
    if (file.written) UseWriteAheadLog(db_, QuoteName(alias));
    const std::string sql = "DETACH DATABASE " + QuoteName(alias);
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  kept_files_.clear();
  UseWriteAheadLog(db_, "main");
}

// ---- Statements ----

int64_t SqliteDatabase::Execute(std::string_view text, const Params& params) {
  CommitRowBatch();
  sql::Statement statement = sql::Parse(text);
  JoinFiles(statement);
  BeginIfPending();
  return std::visit(
      [&](auto& s) -> int64_t {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, sql::Select>) {
          Select(s, params);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::Insert>) {
          return Insert(s, params);
        } else if constexpr (std::is_same_v<T, sql::Update>) {
          return Update(s, params);
        } else if constexpr (std::is_same_v<T, sql::Delete>) {
          return Delete(s, params);
        } else if constexpr (std::is_same_v<T, sql::CreateTable>) {
          CreateTable(s);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::CreateIndex>) {
          CreateIndex(s);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::AddColumn>) {
          AddColumn(s);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::AlterColumn>) {
          AlterColumn(s);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::DropColumn>) {
          DropColumn(s);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::DropTable>) {
          DropTable(s);
          return 0;
        } else {
          DropIndex(s);
          return 0;
        }
      },
      statement);
}

RowSet SqliteDatabase::Query(std::string_view text, const Params& params) {
  CommitRowBatch();
  sql::Statement statement = sql::Parse(text);
  auto* select = std::get_if<sql::Select>(&statement);
  if (!select) throw Error("Query runs a select; use Execute for other statements");
  JoinFiles(statement);
  BeginIfPending();
  return Select(*select, params);
}

RowSet SqliteDatabase::QueryKeys(std::string_view text, const Params& params) {
  CommitRowBatch();
  sql::Statement statement = sql::Parse(text);
  auto* select = std::get_if<sql::Select>(&statement);
  if (!select) throw Error("Query runs a select; use Execute for other statements");
  JoinFiles(statement);
  BeginIfPending();
  return Select(*select, params, true);
}

// Reads the rows `rowids` of the keyset `keys` through `sql` (a select of the rowid, named
// `rowid`, and the values wanted, up to its "WHERE <rowid>"), handing each row found to
// `take` with its place in `rowids` (a rowid listed twice, as a deleted row's and then a new
// row's that took its number, hands the row to both places). Rowids that ascend over a range hardly
// wider than their number (a cursor walking a table read in its own order) are read as that range,
// one seek and a scan; others are listed, one seek each.
template <typename Take>
void SqliteDatabase::FetchKeyed(const RowSet& keys, std::string sql, const std::string& rowid,
                                const std::vector<int64_t>& rowids, Take take) {
  const size_t first = keys.fetch_binds.size() + 1;
  const bool range = std::is_sorted(rowids.begin(), rowids.end()) &&
                     static_cast<uint64_t>(rowids.back()) - static_cast<uint64_t>(rowids.front()) <
                         2 * rowids.size();
  if (range) {
    sql += " BETWEEN ?" + std::to_string(first) + " AND ?" + std::to_string(first + 1) +
           " ORDER BY " + rowid;
  } else {
    sql += " IN (";
    for (size_t i = 0; i < rowids.size(); ++i) {
      sql += (i ? ", ?" : "?") + std::to_string(first + i);
    }
    sql += ")";
  }
  sqlite3_stmt* stmt = Cached(sql);
  StatementReset reset{stmt};
  for (size_t i = 0; i < keys.fetch_binds.size(); ++i) {
    if (BindValue(stmt, static_cast<int>(i + 1), keys.fetch_binds[i]) != SQLITE_OK) {
      throw Error(sqlite3_errmsg(db_));
    }
  }
  int rc;
  if (range) {
    sqlite3_bind_int64(stmt, static_cast<int>(first), rowids.front());
    sqlite3_bind_int64(stmt, static_cast<int>(first + 1), rowids.back());
    size_t next = 0;  // the rows come in rowid order, as the rowids ascend
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const int64_t at = sqlite3_column_int64(stmt, 0);
      while (next < rowids.size() && rowids[next] < at) ++next;
      if (next == rowids.size()) break;
      while (next < rowids.size() && rowids[next] == at) take(next++, stmt);
    }
    if (rc == SQLITE_ROW) rc = SQLITE_DONE;
  } else {
    std::unordered_multimap<int64_t, size_t> place;
    for (size_t i = 0; i < rowids.size(); ++i) {
      sqlite3_bind_int64(stmt, static_cast<int>(first + i), rowids[i]);
      place.emplace(rowids[i], i);
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      auto [begin, end] = place.equal_range(sqlite3_column_int64(stmt, 0));
      for (auto it = begin; it != end; ++it) take(it->second, stmt);
    }
  }
  if (rc != SQLITE_DONE) throw Error(Describe(db_, rc));
}

void SqliteDatabase::FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                               std::vector<std::vector<Value>>* rows) {
  if (!keys.IsKeyset()) throw Error("the rows were not selected as a keyset");
  rows->assign(rowids.size(), {});
  if (rowids.empty()) return;
  const TableModel& model = MainTable(keys.table);
  std::vector<const JetType*> types;
  for (const ColumnInfo& column : keys.columns) {
    const ColumnModel* c = column.source.empty() ? nullptr : model.Find(column.source);
    types.push_back(c ? &c->type : nullptr);
  }
  FetchKeyed(keys, keys.fetch_sql, RowidOf(model), rowids, [&](size_t place, sqlite3_stmt* stmt) {
    std::vector<Value>& row = (*rows)[place];
    row.reserve(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
      Value v = ColumnValue(stmt, static_cast<int>(i) + 1);
      row.push_back(types[i] ? FromStorage(std::move(v), *types[i]) : std::move(v));
    }
  });
}

void SqliteDatabase::FetchColumn(const RowSet& keys, size_t column,
                                 const std::vector<int64_t>& rowids, std::vector<Value>* values) {
  if (!keys.IsKeyset()) throw Error("the rows were not selected as a keyset");
  if (column >= keys.columns.size() || keys.columns[column].source.empty()) {
    throw Error("the result column shows no column of table '" + keys.table + "'");
  }
  values->assign(rowids.size(), Value{});
  if (rowids.empty()) return;
  const TableModel& model = MainTable(keys.table);
  const ColumnModel* c = model.Find(keys.columns[column].source);
  if (!c) {
    throw Error("no column '" + keys.columns[column].source + "' in table '" + model.name + "'");
  }
  const JetType type = c->type;
  const std::string rowid = RowidOf(model);
  FetchKeyed(keys,
             "SELECT " + rowid + ", " + QuoteName(c->name) + " FROM " + QuoteName(model.schema) +
                 "." + QuoteName(model.name) + " WHERE " + rowid,
             rowid, rowids, [&](size_t place, sqlite3_stmt* stmt) {
               (*values)[place] = FromStorage(ColumnValue(stmt, 1), type);
             });
}

RowSet SqliteDatabase::Select(const sql::Select& select, const Params& params, bool keys_only) {
  std::optional<Attachment> attachment;
  std::string schema = "main";
  if (select.from.path) {
    schema = "vandrel_source";
    attachment.emplace(*this, *select.from.path, schema, false);
  }
  const TableModel from = RequireTable(schema, select.from.name);
  Translator translator(params, MainTables());
  std::vector<ResultColumn> columns;
  const std::string sql = translator.Select(select, from, schema == "main", &columns);
  RowSet result;
  const bool with_rowid = translator.with_rowid();
  if (with_rowid) result.table = from.name;
  for (const ResultColumn& c : columns) {
    result.columns.push_back({c.name, c.type ? c.type->Canonical() : std::string(), c.source});
  }
  Stmt stmt(db_, sql);
  stmt.BindAll(translator.binds());
  if (keys_only && with_rowid && schema == "main") {
    result.fetch_binds = translator.binds();
    result.fetch_sql = "SELECT " + translator.rowid_name() + ", " + translator.items() + " FROM " +
                       QuoteName(from.schema) + "." + QuoteName(from.name) + " WHERE " +
                       translator.rowid_name();
    while (stmt.Step()) result.rowids.push_back(sqlite3_column_int64(stmt.get(), 0));
    return result;
  }
  const int offset = with_rowid ? 1 : 0;
  while (stmt.Step()) {
    std::vector<Value> row;
    row.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      Value v = ColumnValue(stmt.get(), static_cast<int>(i) + offset);
      row.push_back(columns[i].type ? FromStorage(std::move(v), *columns[i].type) : std::move(v));
    }
    result.rows.push_back(std::move(row));
    if (with_rowid) result.rowids.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  return result;
}

int64_t SqliteDatabase::Insert(const sql::Insert& insert, const Params& params) {
  std::optional<Attachment> attachment;
  std::string schema = "main";
  if (insert.target.path) {
    schema = "vandrel_target";
    attachment.emplace(*this, *insert.target.path, schema, true);
  }
  const TableModel target = RequireTable(schema, insert.target.name);
  if (insert.select) return InsertSelect(insert, target, params);

  std::vector<const ColumnModel*> columns;
  if (insert.columns.empty()) {
    for (const ColumnModel& c : target.columns) columns.push_back(&c);
  } else {
    for (const std::string& name : insert.columns) {
      const ColumnModel* c = target.Find(name);
      if (!c) throw Error("no column '" + name + "' in table '" + target.name + "'");
      for (const ColumnModel* seen : columns) {
        if (seen == c) throw Error("column '" + name + "' is named twice");
      }
      columns.push_back(c);
    }
  }
  if (columns.size() != insert.values.size()) {
    throw Error("the insert names " + std::to_string(columns.size()) + " columns but gives " +
                std::to_string(insert.values.size()) + " values");
  }
  Translator translator(params, MainTables());
  std::string names, values;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      values += ", ";
    }
    names += QuoteName(columns[i]->name);
    values += translator.Assigned(*insert.values[i], *columns[i], nullptr);
  }
  return Run({"INSERT INTO " + QuoteName(schema) + "." + QuoteName(target.name) + " (" + names +
                  ") VALUES (" + values + ")",
              std::move(translator.binds())});
}

int64_t SqliteDatabase::InsertSelect(const sql::Insert& insert, const TableModel& target,
                                     const Params& params) {
  const sql::Select& select = *insert.select;
  std::optional<Attachment> attachment;
  std::string schema = "main";
  if (select.from.path) {
    schema = "vandrel_source";
    attachment.emplace(*this, *select.from.path, schema, false);
  }
  const TableModel source = RequireTable(schema, select.from.name);

  // The source's result columns, each with the target column it goes to.
  Translator translator(params, MainTables());
  std::vector<ResultColumn> produced;
  // Translate once to learn the result columns and check the names; the SQL is built below.
  Translator probe(params, MainTables());
  probe.Select(select, source, false, &produced);

  std::vector<const ColumnModel*> targets;
  if (!insert.columns.empty()) {
    for (const std::string& name : insert.columns) {
      const ColumnModel* c = target.Find(name);
      if (!c) throw Error("no column '" + name + "' in table '" + target.name + "'");
      targets.push_back(c);
    }
  } else if (select.IsStar()) {
    // "select *" fills the target's columns by name; the target's other columns take
    // their defaults.
    for (const ResultColumn& c : produced) {
      const ColumnModel* t = target.Find(c.name);
      if (!t) {
        throw Error("column '" + c.name + "' of the source has no counterpart in table '" +
                    target.name + "'");
      }
      targets.push_back(t);
    }
  } else {
    for (const ColumnModel& c : target.columns) targets.push_back(&c);
  }
  if (targets.size() != produced.size()) {
    throw Error("the insert fills " + std::to_string(targets.size()) + " columns from " +
                std::to_string(produced.size()) + " selected values");
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (targets[i] == targets[j])
        throw Error("column '" + targets[i]->name + "' is filled twice");
    }
  }

  // "SELECT jet_to(item, ...) ..." around the source's own items.
  std::string names, values;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (i) {
      names += ", ";
      values += ", ";
    }
    names += QuoteName(targets[i]->name);
    if (select.IsStar()) {
      sql::Expr column;
      column.kind = sql::ExprKind::kColumn;
      column.text = produced[i].name;
      const std::string converted = translator.Assigned(column, *targets[i], &source);
      const ColumnModel* from = source.Find(produced[i].name);
      const std::string as_is =
          from ? StoredAsIs(QuoteName(from->name), targets[i]->type) : std::string();
      // A value already in the target's form is copied as it is, without the conversion
      // of each value; any other is converted, as the column-list form converts it.
      values += as_is.empty() ? converted
                              : "(CASE WHEN " + as_is + " THEN " + QuoteName(from->name) +
                                    " ELSE " + converted + " END)";
    } else {
      values += translator.Assigned(*select.items[i].expr, *targets[i], &source);
    }
  }
  const std::string tail = translator.Tail(select, source);
  const std::string target_name = QuoteName(target.schema) + "." + QuoteName(target.name);
  return Run({"INSERT INTO " + target_name + " (" + names + ") SELECT " +
                  (select.distinct ? "DISTINCT " : "") + values + tail,
              std::move(translator.binds())});
}

int64_t SqliteDatabase::Update(const sql::Update& update, const Params& params) {
  const TableModel table = RequireTable("main", update.table);
  Translator translator(params, MainTables());
  std::string sets;
  for (size_t i = 0; i < update.assignments.size(); ++i) {
    const auto& [name, expr] = update.assignments[i];
    const ColumnModel* c = table.Find(name);
    if (!c) throw Error("no column '" + name + "' in table '" + table.name + "'");
    if (i) sets += ", ";
    sets += QuoteName(c->name) + " = " + translator.Assigned(*expr, *c, &table);
  }
  std::string sql = "UPDATE " + QuoteName(table.name) + " SET " + sets;
  if (update.where) sql += " WHERE " + translator.Expr(*update.where, &table);
  return Run({sql, std::move(translator.binds())});
}

int64_t SqliteDatabase::Delete(const sql::Delete& del, const Params& params) {
  const TableModel table = RequireTable("main", del.table);
  if (std::optional<int64_t> deleted = DeleteByLookup(del, table, params)) return *deleted;
  Translator translator(params, MainTables());
  std::string sql = "DELETE FROM " + QuoteName(table.name);
  if (del.where) sql += " WHERE " + translator.Expr(*del.where, &table);
  return Run({sql, std::move(translator.binds())});
}

// "delete from t where c=<text>" on a text column that no index starts with reads the
// whole table; issued once per value, the cost grows with the square of the table. The
// second such delete on the same column in a row therefore reads the column once into a
// lookup (each value filed under its key for "=", TextEqualityKey, with its rows' rowids),
// and this and the following deletes remove the rows found there by rowid, in one
// transaction each. The lookup is kept only while nothing else changes the file: a commit
// by another connection (the data version), any other change by this one (its change
// count) or a schema change drops it. These are read inside the delete's own transaction,
// which holds the file's write lock, so that no other commit can come between the check and
// the delete. Returns nullopt where the statement takes the ordinary way.
std::optional<int64_t> SqliteDatabase::DeleteByLookup(const sql::Delete& del,
                                                      const TableModel& table,
                                                      const Params& params) {
  if (!del.where || del.where->kind != sql::ExprKind::kBinary || del.where->op != "=") {
    return std::nullopt;
  }
  const sql::Expr* column = del.where->args[0].get();
  const sql::Expr* value = del.where->args[1].get();
  if (column->kind != sql::ExprKind::kColumn) std::swap(column, value);
  if (column->kind != sql::ExprKind::kColumn ||
      (!column->qualifier.empty() && !SameName(column->qualifier, table.name))) {
    return std::nullopt;
  }
  const ColumnModel* c = table.Find(column->text);
  if (!c || !c->type.IsText()) return std::nullopt;
  std::string text;
  if (value->kind == sql::ExprKind::kText) {
    text = value->text;
  } else if (value->kind == sql::ExprKind::kParameter) {
    const Value* found = FindParameter(params, value->text);
    const std::string* s = found ? std::get_if<std::string>(found) : nullptr;
    if (!s) return std::nullopt;
    text = *s;
  } else {
    return std::nullopt;
  }
  const std::string key = table.name + '\0' + c->name;
  if (!(lookup_ && lookup_->key == key) && last_lookup_key_ != key) {
    // The first delete of a run takes the ordinary way.
    lookup_.reset();
    last_lookup_key_ = key;
    return std::nullopt;
  }
  Transaction transaction(db_);
  const int64_t data_version = DataVersion();
  const int64_t cookie = SchemaCookie();
  const bool current = lookup_ && lookup_->key == key && lookup_->data_version == data_version &&
                       lookup_->cookie == cookie &&
                       lookup_->changes == sqlite3_total_changes64(db_);
  if (!current) {
    // The first delete of a run, and the first after the file changed under the lookup,
    // take the ordinary way; the next one builds the lookup.
    const bool stale = lookup_.has_value() && lookup_->key == key;
    lookup_.reset();
    if (stale || last_lookup_key_ != key) {
      last_lookup_key_ = key;
      return std::nullopt;
    }
    if (ColumnIsIndexed(table.name, c->name)) return std::nullopt;
    ValueLookup built;
    built.key = key;
    Stmt scan(db_, "SELECT " + RowidOf(table) + ", " + QuoteName(c->name) + " FROM " +
                       QuoteName(table.name));
    while (scan.Step()) {
      const int type = sqlite3_column_type(scan.get(), 1);
      if (type == SQLITE_NULL) continue;  // "=" never finds Null
      if (type != SQLITE_TEXT) return std::nullopt;
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(scan.get(), 1));
      built.rowids[TextEqualityKey(std::string_view(t, sqlite3_column_bytes(scan.get(), 1)))]
          .push_back(sqlite3_column_int64(scan.get(), 0));
    }
    built.data_version = data_version;
    built.cookie = cookie;
    lookup_ = std::move(built);
  }
  int64_t deleted = 0;
  auto it = lookup_->rowids.find(TextEqualityKey(text));
  if (it != lookup_->rowids.end()) {
    for (int64_t rowid : it->second) {
      deleted += Run({"DELETE FROM " + QuoteName(table.name) + " WHERE " + RowidOf(table) + " = ?1",
                      {Value(rowid)}});
    }
    lookup_->rowids.erase(it);
  }
  transaction.Commit();
  lookup_->changes = sqlite3_total_changes64(db_);
  return deleted;
}

// Whether an index of `table` starts with `column`, so that SQLite finds its values itself.
bool SqliteDatabase::ColumnIsIndexed(const std::string& table, const std::string& column) {
  Stmt stmt(db_,
            "SELECT 1 FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i "
            "WHERE i.seqno = 0 AND i.name = ?2 COLLATE NOCASE");
  sqlite3_bind_text(stmt.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, column.c_str(), -1, SQLITE_TRANSIENT);
  return stmt.Step();
}

int64_t SqliteDatabase::DataVersion() {
  sqlite3_stmt* stmt = Cached("PRAGMA main.data_version");
  StatementReset reset{stmt};
  if (sqlite3_step(stmt) != SQLITE_ROW) throw Error(sqlite3_errmsg(db_));
  return sqlite3_column_int64(stmt, 0);
}

std::string SqliteDatabase::DefaultSql(const sql::ColumnDef& column, const JetType& type) {
  // A yes/no column never holds Null: without a default of its own it defaults to False,
  // for the rows that exist when it is added as for the rows inserted without it later.
  if (!column.default_value) return type.kind == JetKind::kBit ? "0" : "";
  std::optional<Value> literal = LiteralValue(*column.default_value);
  if (!literal) throw Error("the default of column '" + column.name + "' must be a constant");
  const Value stored = ToStorage(*literal, type, column.name);
  if (IsNull(stored)) return "NULL";
  if (const auto* i = std::get_if<int64_t>(&stored)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&stored)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return buf;
  }
  return QuoteText(std::get<std::string>(stored));
}

void SqliteDatabase::CreateTable(const sql::CreateTable& create) {
  if (SameName(create.name, kPasswordTable) || LoadTable(db_, "main", create.name)) {
    throw Error("table '" + create.name + "' already exists");
  }
  if (IsPrivateTable(create.name)) throw Error("the table name '" + create.name + "' is reserved");
  TableModel model;
  model.schema = "main";
  model.name = create.name;
  std::vector<std::string> unique_columns;
  int64_t seed = 1;
  int pk_count = 0;
  for (const sql::ColumnDef& def : create.columns) {
    if (model.Find(def.name)) throw Error("column '" + def.name + "' is defined twice");
    ColumnModel column;
    column.name = def.name;
    column.type = TypeFromDefinition(def.type_word, def.type_args);
    column.not_null = def.not_null;
    column.default_sql = DefaultSql(def, column.type);
    if (def.primary_key) column.pk_order = ++pk_count;
    if (column.type.kind == JetKind::kCounter) {
      if (model.autoincrement) throw Error("a table can have only one counter column");
      model.autoincrement = true;
      if (def.type_args.size() == 2) seed = def.type_args[0];
    }
    if (def.unique) unique_columns.push_back(def.name);
    model.columns.push_back(std::move(column));
  }
  for (const std::string& name : create.primary_key) {
    const int i = model.IndexOf(name);
    if (i < 0) throw Error("no column '" + name + "' for the primary key");
    if (model.columns[static_cast<size_t>(i)].pk_order == 0) {
      model.columns[static_cast<size_t>(i)].pk_order = ++pk_count;
    }
  }
  for (ColumnModel& c : model.columns) {
    // A key column never holds Null (SQLite alone would allow it outside a counter).
    if (c.pk_order > 0 && c.type.kind != JetKind::kCounter) c.not_null = true;
  }
  if (model.autoincrement) {
    // SQLite counts only for the primary key; a counter is therefore the table's key.
    for (ColumnModel& c : model.columns) {
      const bool counter = c.type.kind == JetKind::kCounter;
      if (!counter && c.pk_order > 0) {
        throw Error("a table with a counter column cannot have another primary key");
      }
      if (counter) c.pk_order = 1;
    }
  }
  Transaction transaction(db_);
  Exec(db_, TableSql(model, model.name));
  for (const std::string& name : unique_columns) {
    Exec(db_, "CREATE UNIQUE INDEX " + QuoteName(model.name + "_" + name + "_unique") + " ON " +
                  QuoteName(model.name) + " (" + QuoteName(name) + ")");
  }
  if (model.autoincrement && seed != 1) {
    Stmt seq(db_, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
    sqlite3_bind_text(seq.get(), 1, model.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(seq.get(), 2, seed - 1);
    seq.Step();
  }
  transaction.Commit();
}

void SqliteDatabase::CreateIndex(const sql::CreateIndex& index) {
  const TableModel table = RequireTable("main", index.table);
  std::string columns;
  for (const auto& [name, descending] : index.columns) {
    const ColumnModel* c = table.Find(name);
    if (!c) throw Error("no column '" + name + "' in table '" + table.name + "'");
    if (!columns.empty()) columns += ", ";
    columns += QuoteName(c->name) + (descending ? " DESC" : "");
  }
  try {
    Exec(db_, std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                  QuoteName(index.name) + " ON " + QuoteName(table.name) + " (" + columns + ")");
  } catch (const Error& e) {
    throw Error("cannot create index '" + index.name + "': " + e.what());
  }
}

// Adds a column. SQLite's own ADD COLUMN verifies every row of a table with CHECK
// constraints (every column the engine makes has one), which costs a full scan per added
// column. The new column holds the same value in every existing row, Null or its constant
// default, so that value is checked once against the column's own constraints, and the
// column is added by rewriting the table's definition, as a widening does. Tables whose
// definition the engine did not write itself, an empty table (where SQLite's rule for a
// NOT NULL column without default differs) and a UNIQUE column (whose index must be built
// from the rows) take SQLite's own way.
void SqliteDatabase::AddColumn(const sql::AddColumn& add) {
  const TableModel table = RequireTable("main", add.table);
  if (table.Find(add.column.name)) {
    throw Error("column '" + add.column.name + "' already exists in table '" + table.name + "'");
  }
  const JetType type = TypeFromDefinition(add.column.type_word, add.column.type_args);
  if (type.kind == JetKind::kCounter || add.column.primary_key) {
    throw Error("a counter or primary key column cannot be added to an existing table");
  }
  const std::string default_sql = DefaultSql(add.column, type);
  const std::string column_sql =
      ColumnSql(add.column.name, type, false, false, add.column.not_null, default_sql);
  if (!add.column.unique && table.CarriedOverWhole() &&
      QueryInt(db_, "SELECT EXISTS (SELECT 1 FROM " + QuoteName(table.name) + ")")) {
    CheckNewColumnValue(column_sql);
    TableModel model = table;
    ColumnModel column;
    column.name = add.column.name;
    column.type = type;
    column.not_null = add.column.not_null;
    column.default_sql = default_sql;
    model.columns.push_back(std::move(column));
    RewriteDefinition(model);
    return;
  }
  Transaction transaction(db_);
  Exec(db_, "ALTER TABLE " + QuoteName(table.name) + " ADD COLUMN " + column_sql);
  if (add.column.unique) {
    Exec(db_, "CREATE UNIQUE INDEX " + QuoteName(table.name + "_" + add.column.name + "_unique") +
                  " ON " + QuoteName(table.name) + " (" + QuoteName(add.column.name) + ")");
  }
  transaction.Commit();
}

// The value every existing row takes in a new column, checked once against the column's
// own definition: a row of defaults stored in a scratch table that has only that column
// fails exactly as an existing row would (a check, or NOT NULL without a default).
void SqliteDatabase::CheckNewColumnValue(const std::string& column_sql) {
  Exec(db_, "DROP TABLE IF EXISTS temp.vandrel_new_column");
  Exec(db_, "CREATE TEMP TABLE vandrel_new_column (" + column_sql + ")");
  try {
    Exec(db_, "INSERT INTO temp.vandrel_new_column DEFAULT VALUES");
  } catch (const Error& e) {
    sqlite3_exec(db_, "DROP TABLE temp.vandrel_new_column", nullptr, nullptr, nullptr);
    throw Error(std::string("the existing rows cannot take the new column: ") + e.what());
  }
  Exec(db_, "DROP TABLE temp.vandrel_new_column");
}

namespace {

enum class Family { kText, kWhole, kReal, kOther };

Family FamilyOf(const JetType& t) {
  switch (t.kind) {
    case JetKind::kText:
    case JetKind::kMemo:
      return Family::kText;
    case JetKind::kTinyInt:
    case JetKind::kSmallInt:
    case JetKind::kInt:
      return Family::kWhole;
    case JetKind::kFloat:
    case JetKind::kReal:
      return Family::kReal;
    default:
      return Family::kOther;
  }
}

}  // namespace

void SqliteDatabase::AlterColumn(const sql::AlterColumn& alter) {
  const TableModel old_model = RequireTable("main", alter.table);
  const int index = old_model.IndexOf(alter.column.name);
  if (index < 0) {
    throw Error("no column '" + alter.column.name + "' in table '" + old_model.name + "'");
  }
  if (!old_model.CarriedOverWhole()) {
    // Rewriting or rebuilding the table from its columns would drop what the engine does
    // not model (an inline UNIQUE leaves its index orphaned and the file unreadable).
    throw Error("table '" + old_model.name +
                "' has a definition this engine did not write; its columns cannot be changed");
  }
  const size_t i = static_cast<size_t>(index);
  const ColumnModel& old_column = old_model.columns[i];
  const JetType new_type = TypeFromDefinition(alter.column.type_word, alter.column.type_args);
  if (new_type.kind == JetKind::kCounter || old_column.type.kind == JetKind::kCounter) {
    throw Error("a counter column cannot be changed, nor a column changed into one");
  }
  TableModel new_model = old_model;
  new_model.columns[i].type = new_type;
  if (!old_column.default_sql.empty()) {
    // Keep the default only when it still fits the new type.
    try {
      sql::Statement parsed = sql::Parse("select " + old_column.default_sql + " from t");
      sql::ColumnDef def;
      def.name = old_column.name;
      def.default_value = std::move(std::get<sql::Select>(parsed).items[0].expr);
      new_model.columns[i].default_sql = DefaultSql(def, new_type);
    } catch (const Error&) {
      new_model.columns[i].default_sql.clear();
    }
  }
  if (new_type.kind == JetKind::kBit && new_model.columns[i].default_sql.empty()) {
    new_model.columns[i].default_sql = "0";
  }
  const JetType& old_type = old_column.type;
  const Family from = FamilyOf(old_type), to = FamilyOf(new_type);
  const std::string q = QuoteName(old_column.name);
  const std::string t = QuoteName(old_model.name);
  auto must_hold = [&](const std::string& violation) {
    // Narrowing: the data must fit first; no row may break the new limit.
    if (QueryInt(db_, "SELECT EXISTS (SELECT 1 FROM " + t + " WHERE " + violation + ")")) {
      throw Error("column '" + old_column.name + "' holds values that do not fit " +
                  new_type.Canonical());
    }
  };
  if (from == Family::kText && to == Family::kText) {
    if (new_type.kind == JetKind::kText &&
        (old_type.kind == JetKind::kMemo || new_type.size < old_type.size)) {
      // jet_len counts every character; SQLite's length() stops at a NUL.
      must_hold("jet_len(" + q + ") > " + std::to_string(new_type.size));
    }
    RewriteDefinition(new_model);
    return;
  }
  if (from == Family::kWhole && (to == Family::kWhole || to == Family::kReal)) {
    if (to == Family::kWhole) {
      const Range range = RangeOf(new_type.kind);
      must_hold(q + " NOT BETWEEN " + std::to_string(range.low) + " AND " +
                std::to_string(range.high));
    }
    RewriteDefinition(new_model);
    return;
  }
  if (from == Family::kReal && to == Family::kReal) {
    if (new_type.kind == JetKind::kReal && old_type.kind != JetKind::kReal) {
      must_hold("abs(" + q + ") > 3.4028234663852886e38");
    }
    RewriteDefinition(new_model);
    return;
  }
  if (old_type.kind == new_type.kind) {  // bit, datetime, currency: nothing to change
    RewriteDefinition(new_model);
    return;
  }
  Rebuild(old_model, new_model, i);
}

// Replaces the table's definition in SQLite's catalogue without touching its rows: the
// column's declared type and checks change, its storage does not. Costs the same whatever
// the number of rows.
void SqliteDatabase::RewriteDefinition(const TableModel& model) {
  const std::string sql = TableSql(model, model.name);
  // A change to the type the column already has (every later run's widening) leaves the
  // definition as it is stored: nothing is written, and the file, its schema version and
  // the statements prepared against it stay as they are.
  if (sql == model.sql) return;
  Transaction transaction(db_);
  const int64_t version = QueryInt(db_, "PRAGMA schema_version");
  Exec(db_, "PRAGMA writable_schema=ON");
  try {
    Stmt update(db_, "UPDATE sqlite_schema SET sql=?1 WHERE type='table' AND name=?2");
    sqlite3_bind_text(update.get(), 1, sql.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update.get(), 2, model.name.c_str(), -1, SQLITE_TRANSIENT);
    update.Step();
    Exec(db_, "PRAGMA schema_version=" + std::to_string(version + 1));
  } catch (...) {
    sqlite3_exec(db_, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr);
    throw;
  }
  Exec(db_, "PRAGMA writable_schema=OFF");
  transaction.Commit();
}

// Changes a column's type by copying the table (SQLite's documented procedure for schema
// changes ALTER TABLE cannot make): new table, converted copy of every row under its own
// rowid, drop, rename, indexes again, all in one transaction. A value that does not convert
// fails it all, and the transaction is rolled back: nothing of the copy stays.
void SqliteDatabase::Rebuild(const TableModel& old_model, const TableModel& new_model,
                             size_t changed) {
  Transaction transaction(db_);
  std::vector<std::string> indexes;
  {
    Stmt stmt(db_,
              "SELECT sql FROM sqlite_schema WHERE type='index' AND tbl_name=?1 AND sql "
              "IS NOT NULL");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    while (stmt.Step()) {
      indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }
  }
  int64_t sequence = -1;
  if (old_model.autoincrement) {
    Stmt stmt(db_, "SELECT seq FROM sqlite_sequence WHERE name=?1");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    if (stmt.Step()) sequence = sqlite3_column_int64(stmt.get(), 0);
  }
  const std::string temp = "vandrel_rebuild_" + old_model.name;
  Exec(db_, TableSql(new_model, temp));
  std::string names, values;
  for (size_t i = 0; i < new_model.columns.size(); ++i) {
    const ColumnModel& c = new_model.columns[i];
    if (i) {
      names += ", ";
      values += ", ";
    }
    names += QuoteName(c.name);
    if (i == changed) {
      values += "jet_to(" + QuoteName(c.name) + ", " +
                std::to_string(static_cast<int>(c.type.kind)) + ", " + std::to_string(c.type.size) +
                ", " + QuoteText(c.name) + ")";
    } else {
      values += QuoteName(c.name);
    }
  }
  // Each row keeps its rowid, so that a cursor holding rowids (a keyset, here or in another
  // connection) still reaches the same rows afterwards. A counter is the rowid itself.
  const std::string rowid = old_model.RowidName();
  if (!old_model.autoincrement && !rowid.empty()) {
    names = rowid + ", " + names;
    values = rowid + ", " + values;
  }
  Exec(db_, "INSERT INTO " + QuoteName(temp) + " (" + names + ") SELECT " + values + " FROM " +
                QuoteName(old_model.name));
  Exec(db_, "DROP TABLE " + QuoteName(old_model.name));
  Exec(db_, "ALTER TABLE " + QuoteName(temp) + " RENAME TO " + QuoteName(old_model.name));
  for (const std::string& sql : indexes) Exec(db_, sql);
  if (sequence >= 0) {
    Stmt stmt(db_, "UPDATE sqlite_sequence SET seq=max(seq, ?2) WHERE name=?1");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt.get(), 2, sequence);
    stmt.Step();
  }
  transaction.Commit();
}

void SqliteDatabase::DropColumn(const sql::DropColumn& drop) {
  const TableModel table = RequireTable("main", drop.table);
  const ColumnModel* c = table.Find(drop.column);
  if (!c) throw Error("no column '" + drop.column + "' in table '" + table.name + "'");
  Exec(db_, "ALTER TABLE " + QuoteName(table.name) + " DROP COLUMN " + QuoteName(c->name));
}

void SqliteDatabase::DropTable(const sql::DropTable& drop) {
  const TableModel table = RequireTable("main", drop.name);
  Exec(db_, "DROP TABLE " + QuoteName(table.name));
}

void SqliteDatabase::DropIndex(const sql::DropIndex& drop) {
  const TableModel table = RequireTable("main", drop.table);
  Stmt find(db_,
            "SELECT name FROM sqlite_schema WHERE type='index' AND name=?1 COLLATE NOCASE "
            "AND tbl_name=?2");
  sqlite3_bind_text(find.get(), 1, drop.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(find.get(), 2, table.name.c_str(), -1, SQLITE_TRANSIENT);
  if (!find.Step()) throw Error("no index '" + drop.name + "' on table '" + table.name + "'");
  const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
  Exec(db_, "DROP INDEX " + QuoteName(name));
}

// ---- Columns and row operations ----

std::vector<ColumnInfo> SqliteDatabase::Columns(std::string_view table) {
  const TableModel model = RequireTable("main", table);
  std::vector<ColumnInfo> columns;
  for (const ColumnModel& c : model.columns) columns.push_back({c.name, c.type.Canonical(), ""});
  return columns;
}

// Every column of `model`, quoted and in order, joined by ", ".
std::string ColumnList(const TableModel& model) {
  std::string list;
  for (const ColumnModel& c : model.columns) {
    if (!list.empty()) list += ", ";
    list += QuoteName(c.name);
  }
  return list;
}

// " RETURNING" with every column of `model`, in order: a write that hands back its row.
std::string ReturningAll(const TableModel& model) { return " RETURNING " + ColumnList(model); }

// The values of a returned row as the columns' types read them.
void ReadReturned(const TableModel& model, std::vector<Value>* row) {
  for (size_t i = 0; i < row->size() && i < model.columns.size(); ++i) {
    (*row)[i] = FromStorage(std::move((*row)[i]), model.columns[i].type);
  }
}

std::vector<std::string> SqliteDatabase::Tables() {
  // SQLite's own tables start with "sqlite_"; the password verifier is the engine's own.
  Stmt stmt(db_,
            "SELECT name FROM main.sqlite_schema WHERE type='table' AND name NOT LIKE "
            "'sqlite\\_%' ESCAPE '\\' AND name <> ?1 COLLATE NOCASE ORDER BY name COLLATE NOCASE");
  sqlite3_bind_text(stmt.get(), 1, kPasswordTable.data(), static_cast<int>(kPasswordTable.size()),
                    SQLITE_STATIC);
  std::vector<std::string> names;
  while (stmt.Step()) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  }
  return names;
}

void SqliteDatabase::UpdateRow(std::string_view table, int64_t rowid,
                               const std::vector<std::pair<std::string, Value>>& fields,
                               std::vector<Value>* stored) {
  const TableModel& model = MainTable(table);
  if (fields.empty()) {
    std::vector<Value> row = ReadRow(table, rowid);  // still report a row that is gone
    if (stored) *stored = std::move(row);
    return;
  }
  // A row whose stored values would stay exactly as they are (byte for byte: BINARY) is
  // not written again: the row is read first, with whether the save would change it, so
  // that re-saving the same values, as every later run of the postal code merge does, costs
  // that one read.
  std::vector<Value> binds;
  std::string sets, differs;
  for (const auto& [name, value] : fields) {
    const ColumnModel* c = model.Find(name);
    if (!c) throw Error("no column '" + name + "' in table '" + model.name + "'");
    binds.push_back(ToStorage(value, c->type, c->name));
    const std::string q = QuoteName(c->name), p = "?" + std::to_string(binds.size());
    if (!sets.empty()) {
      sets += ", ";
      differs += " OR ";
    }
    sets += q + " = " + p;
    differs += q + " IS NOT " + p + " COLLATE BINARY";
  }
  binds.push_back(rowid);
  const std::string where = " WHERE " + RowidOf(model) + " = ?" + std::to_string(binds.size());
  JoinRowBatch();
  {
    std::vector<Value> row;
    Run({"SELECT " + ColumnList(model) + ", (" + differs + ") FROM " + QuoteName(model.name) +
             where,
         binds},
        &row);
    if (row.empty()) throw Error("the row no longer exists in table '" + model.name + "'");
    const Value would_change = row.back();
    if (const auto* i = std::get_if<int64_t>(&would_change); i && *i == 0) {
      if (stored) {
        row.pop_back();
        ReadReturned(model, &row);
        *stored = std::move(row);
      }
      return;
    }
  }
  std::string sql =
      "UPDATE " + QuoteName(model.name) + " SET " + sets + where + " AND (" + differs + ")";
  if (stored) {
    stored->clear();
    sql += ReturningAll(model);
  }
  const int64_t changed = Run({std::move(sql), std::move(binds)}, stored);
  if (changed == 0) {
    std::vector<Value> row = ReadRow(table, rowid);  // unchanged meanwhile, or gone: it throws
    if (stored) *stored = std::move(row);
    return;
  }
  if (stored) ReadReturned(model, stored);
}

void SqliteDatabase::DeleteRow(std::string_view table, int64_t rowid) {
  const TableModel& model = MainTable(table);
  JoinRowBatch();
  const int64_t changed =
      Run({"DELETE FROM " + QuoteName(model.name) + " WHERE " + RowidOf(model) + " = ?1",
           {Value(rowid)}});
  if (changed == 0) throw Error("the row no longer exists in table '" + model.name + "'");
}

int64_t SqliteDatabase::InsertRow(std::string_view table,
                                  const std::vector<std::pair<std::string, Value>>& fields,
                                  std::vector<Value>* stored) {
  const TableModel& model = MainTable(table);
  std::vector<Value> binds;
  std::string sql;
  if (fields.empty()) {
    sql = "INSERT INTO " + QuoteName(model.name) + " DEFAULT VALUES";
  } else {
    std::string names, values;
    for (const auto& [name, value] : fields) {
      const ColumnModel* c = model.Find(name);
      if (!c) throw Error("no column '" + name + "' in table '" + model.name + "'");
      binds.push_back(ToStorage(value, c->type, c->name));
      if (!names.empty()) {
        names += ", ";
        values += ", ";
      }
      names += QuoteName(c->name);
      values += "?" + std::to_string(binds.size());
    }
    sql = "INSERT INTO " + QuoteName(model.name) + " (" + names + ") VALUES (" + values + ")";
  }
  JoinRowBatch();
  if (stored) {
    stored->clear();
    sql += ReturningAll(model);
  }
  Run({std::move(sql), std::move(binds)}, stored);
  if (stored) ReadReturned(model, stored);
  return sqlite3_last_insert_rowid(db_);
}

std::vector<Value> SqliteDatabase::ReadRow(std::string_view table, int64_t rowid) {
  const TableModel& model = MainTable(table);
  sqlite3_stmt* stmt = Cached("SELECT " + ColumnList(model) + " FROM " + QuoteName(model.name) +
                              " WHERE " + RowidOf(model) + " = ?1");
  StatementReset reset{stmt};
  sqlite3_bind_int64(stmt, 1, rowid);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) throw Error("the row no longer exists in table '" + model.name + "'");
  if (rc != SQLITE_ROW) throw Error(Describe(db_, rc));
  std::vector<Value> row;
  for (size_t i = 0; i < model.columns.size(); ++i) {
    row.push_back(FromStorage(ColumnValue(stmt, static_cast<int>(i)), model.columns[i].type));
  }
  return row;
}

// A connection belongs to one Database object, which is used from one thread at a time:
// SQLite need not take its lock on every call (every value read, every step).
constexpr int kOpenMode = SQLITE_OPEN_NOMUTEX;

// Owns a connection until it is handed to a SqliteDatabase.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
};

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, const std::string& password) {
  RequireDatabaseFile(path);
  Connection c;
  if (sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | kOpenMode,
                      nullptr) != SQLITE_OK) {
    throw Error("cannot open database file '" + path +
                "': " + (c.db ? sqlite3_errmsg(c.db) : "out of memory"));
  }
  try {
    Configure(c.db);
    // The first read checks that the file is a readable database and not held locked by
    // another process; it writes nothing but what an interrupted transaction left to
    // undo, which SQLite undoes here.
    QueryInt(c.db, "SELECT count(*) FROM sqlite_schema");
    if (sqlite3_db_readonly(c.db, "main") == 0) RemoveOrphanedSuperJournals(path);
    CheckPassword(c.db, password);
    std::string journal;
    {
      Stmt mode(c.db, "PRAGMA journal_mode");
      if (mode.Step()) journal = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    }
    // A file the process may only read (a delivered catalogue, say) stays as it is.
    if (journal != "wal" && sqlite3_db_readonly(c.db, "main") == 0) {
      Exec(c.db, "PRAGMA journal_mode=WAL");
    }
    Exec(c.db, "PRAGMA synchronous=NORMAL");
  } catch (const Error& e) {
    std::string what = e.what();
    if (what.find("password") != std::string::npos) throw;
    throw Error("cannot open database file '" + path + "': " + what);
  }
  auto database = std::make_unique<SqliteDatabase>(c.db);
  c.db = nullptr;
  return database;
}

std::unique_ptr<Database> Database::Create(const std::string& path, const std::string& password) {
  if (FileExists(path)) throw Error("cannot create database file '" + path + "': it exists");
  Connection c;
  if (sqlite3_open_v2(path.c_str(), &c.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | kOpenMode,
                      nullptr) != SQLITE_OK) {
    throw Error("cannot create database file '" + path +
                "': " + (c.db ? sqlite3_errmsg(c.db) : "out of memory"));
  }
  try {
    Configure(c.db);
    Exec(c.db, "PRAGMA journal_mode=WAL");
    Exec(c.db, "PRAGMA synchronous=NORMAL");
    Exec(c.db, "PRAGMA application_id=1447316529");  // "VDL1": also writes the header
    if (!password.empty()) StorePassword(c.db, password);
  } catch (const Error& e) {
    sqlite3_close_v2(c.db);
    c.db = nullptr;
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(FsPath(path + suffix), ec);
    }
    throw Error("cannot create database file '" + path + "': " + e.what());
  }
  auto database = std::make_unique<SqliteDatabase>(c.db);
  c.db = nullptr;
  return database;
}

}  // namespace engine
