// The engine on SQLite: the Database a caller holds, which opens and creates the files and
// hands each statement and row operation to the part that does that job (see the headers
// named below).
#include "engine/database.h"

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include <sqlite3.h>

#include "engine/connection.h"
#include "engine/data_statements.h"
#include "engine/files.h"
#include "engine/functions.h"
#include "engine/open_settings.h"
#include "engine/parser.h"
#include "engine/password_record.h"
#include "engine/repeated_delete.h"
#include "engine/rows.h"
#include "engine/schema_changes.h"
#include "engine/transactions.h"

namespace engine {
namespace {

// How long a statement waits for a lock held by another connection before it fails.
constexpr int kBusyTimeoutMs = 200;

// Sets up a freshly opened connection: our functions, no double-quoted string literals,
// lock wait, and the settings for files from elsewhere (open_settings.h).
void Configure(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  ApplyOpenSettings(db);
  if (RegisterFunctions(db) != SQLITE_OK) throw Error(sqlite3_errmsg(db));
}

// The syntax trees of the statement texts run lately. A component that sends one text
// again and again with new parameter values, one row at a time, has it parsed once.
class ParsedStatements {
 public:
  // The tree of `text`; throws Error as sql::Parse does (a text that fails is not kept).
  std::shared_ptr<const sql::Statement> Get(std::string_view text) {
    const std::string key(text);
    if (auto it = kept_.find(key); it != kept_.end()) return it->second;
    auto parsed = std::make_shared<const sql::Statement>(sql::Parse(text));
    if (kept_.size() >= kKept) kept_.clear();
    kept_.emplace(key, parsed);
    return parsed;
  }

 private:
  static constexpr size_t kKept = 64;
  std::unordered_map<std::string, std::shared_ptr<const sql::Statement>> kept_;
};

class SqliteDatabase final : public Database {
 public:
  // Takes `db`, open and configured; the files statements attach are asked of
  // `confinement` (Database::Open).
  SqliteDatabase(sqlite3* db, FileConfinement confinement)
      : connection_(db),
        transactions_(connection_, std::move(confinement)),
        rows_(connection_, transactions_) {}
  ~SqliteDatabase() override { transactions_.Close(); }

  int64_t Execute(std::string_view sql, const Params& params) override;
  RowSet Query(std::string_view sql, const Params& params) override {
    return RunSelect(sql, params, false);
  }
  RowSet QueryKeys(std::string_view sql, const Params& params) override {
    return RunSelect(sql, params, true);
  }
  void FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                 std::vector<std::vector<Value>>* rows) override {
    rows_.FetchRows(keys, rowids, rows);
  }
  void FetchColumn(const RowSet& keys, size_t column, const std::vector<int64_t>& rowids,
                   std::vector<Value>* values) override {
    rows_.FetchColumn(keys, column, rowids, values);
  }
  std::vector<ColumnInfo> Columns(std::string_view table) override { return rows_.Columns(table); }
  std::vector<std::string> Tables() override { return rows_.Tables(); }
  void UpdateRow(std::string_view table, int64_t rowid,
                 const std::vector<std::pair<std::string, Value>>& fields,
                 std::vector<Value>* stored) override {
    rows_.UpdateRow(table, rowid, fields, stored);
  }
  void DeleteRow(std::string_view table, int64_t rowid) override { rows_.DeleteRow(table, rowid); }
  void BeginRowBatch() override { transactions_.BeginRowBatch(); }
  void EndRowBatch() override { transactions_.EndRowBatch(); }
  int64_t InsertRow(std::string_view table,
                    const std::vector<std::pair<std::string, Value>>& fields,
                    std::vector<Value>* stored) override {
    return rows_.InsertRow(table, fields, stored);
  }
  std::vector<Value> ReadRow(std::string_view table, int64_t rowid) override {
    return rows_.ReadRow(table, rowid);
  }
  void BeginTransaction() override { transactions_.Begin(); }
  void CommitTransaction() override { transactions_.Commit(); }
  void RollbackTransaction() override { transactions_.Rollback(); }

 private:
  // Parses `text`, commits a pending row batch and joins the statement's files to an open
  // transaction, in that order.
  std::shared_ptr<const sql::Statement> Prepare(std::string_view text);
  RowSet RunSelect(std::string_view text, const Params& params, bool keys_only);

  Connection connection_;
  Transactions transactions_;
  Rows rows_;
  RepeatedDeletes repeated_deletes_;
  ParsedStatements parsed_;
};

// Whether `statement` changes rows of the connected file alone: an update, a delete, or an
// insert that names no other file. Such a statement joins a batch of writes.
bool WritesConnectedRowsOnly(const sql::Statement& statement) {
  if (std::holds_alternative<sql::Update>(statement) ||
      std::holds_alternative<sql::Delete>(statement)) {
    return true;
  }
  const auto* insert = std::get_if<sql::Insert>(&statement);
  return insert != nullptr && !insert->target.path &&
         !(insert->select && insert->select->from.path);
}

std::shared_ptr<const sql::Statement> SqliteDatabase::Prepare(std::string_view text) {
  std::shared_ptr<const sql::Statement> statement = parsed_.Get(text);
  if (transactions_.row_batch() && WritesConnectedRowsOnly(*statement)) {
    transactions_.JoinRowBatch();
  } else {
    transactions_.CommitRowBatch();
  }
  transactions_.Prepare(*statement);
  return statement;
}

int64_t SqliteDatabase::Execute(std::string_view text, const Params& params) {
  const std::shared_ptr<const sql::Statement> statement = Prepare(text);
  Connection& c = connection_;
  return std::visit(
      [&](const auto& s) -> int64_t {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, sql::Select>) {
          Select(c, transactions_, s, params, false);
          return 0;
        } else if constexpr (std::is_same_v<T, sql::Insert>) {
          return Insert(c, transactions_, s, params);
        } else if constexpr (std::is_same_v<T, sql::Update>) {
          return Update(c, s, params);
        } else if constexpr (std::is_same_v<T, sql::Delete>) {
          return Delete(c, repeated_deletes_, s, params);
        } else {
          if constexpr (std::is_same_v<T, sql::CreateTable>) {
            CreateTable(c, s);
          } else if constexpr (std::is_same_v<T, sql::CreateIndex>) {
            CreateIndex(c, s);
          } else if constexpr (std::is_same_v<T, sql::AddColumn>) {
            AddColumn(c, s);
          } else if constexpr (std::is_same_v<T, sql::AlterColumn>) {
            AlterColumn(c, s);
          } else if constexpr (std::is_same_v<T, sql::DropColumn>) {
            DropColumn(c, s);
          } else if constexpr (std::is_same_v<T, sql::DropTable>) {
            DropTable(c, s);
          } else {
            DropIndex(c, s);
          }
          return 0;
        }
      },
      *statement);
}

RowSet SqliteDatabase::RunSelect(std::string_view text, const Params& params, bool keys_only) {
  transactions_.CommitRowBatch();
  const std::shared_ptr<const sql::Statement> statement = parsed_.Get(text);
  const auto* select = std::get_if<sql::Select>(statement.get());
  if (!select) throw Error("Query runs a select; use Execute for other statements");
  transactions_.Prepare(*statement);
  return Select(connection_, transactions_, *select, params, keys_only);
}

// A connection belongs to one Database object, which is used from one thread at a time:
// SQLite need not take its lock on every call (every value read, every step).
constexpr int kOpenMode = SQLITE_OPEN_NOMUTEX;

#ifdef _WIN32
// SQLite's Windows file layer for names up to the system's 32,767 characters: a file in a
// folder so deep that its name, or its journal's, reaches MAX_PATH is named in the
// verbatim form (\\?\) that only this layer takes at that length. Attached files use the
// connection's layer.
constexpr const char* kVfs = "win32-longpath";
#else
constexpr const char* kVfs = nullptr;
#endif

// Owns a handle until it is handed to a SqliteDatabase.
struct OpenHandle {
  sqlite3* db = nullptr;
  ~OpenHandle() { sqlite3_close_v2(db); }
};

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, const std::string& password,
                                         FileConfinement confinement) {
  RequireDatabaseFile(path, confinement);
  OpenHandle c;
  if (sqlite3_open_v2(path.c_str(), &c.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | kOpenMode,
                      kVfs) != SQLITE_OK) {
    throw Error("cannot open database file '" + path +
                    "': " + (c.db ? sqlite3_errmsg(c.db) : "out of memory"),
                ErrorKind::kCannotOpen);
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
    // The password check's failures name the database themselves.
    if (e.kind() == ErrorKind::kPassword) throw;
    throw Error("cannot open database file '" + path + "': " + e.what(), e.kind());
  }
  auto database = std::make_unique<SqliteDatabase>(c.db, std::move(confinement));
  c.db = nullptr;
  return database;
}

std::unique_ptr<Database> Database::Create(const std::string& path, const std::string& password) {
  if (FileExists(path)) {
    throw Error("cannot create database file '" + path + "': it exists", ErrorKind::kCannotOpen);
  }
  OpenHandle c;
  if (sqlite3_open_v2(path.c_str(), &c.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | kOpenMode,
                      kVfs) != SQLITE_OK) {
    throw Error("cannot create database file '" + path +
                    "': " + (c.db ? sqlite3_errmsg(c.db) : "out of memory"),
                ErrorKind::kCannotOpen);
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
    throw Error("cannot create database file '" + path + "': " + e.what(), e.kind());
  }
  auto database = std::make_unique<SqliteDatabase>(c.db, FileConfinement{});
  c.db = nullptr;
  return database;
}

}  // namespace engine
