// Table models read from SQLite's catalogue (see schema.h).
#include "engine/schema.h"

#include <string>
#include <vector>

#include "engine/error.h"

namespace engine {

// Returns a pointer into `columns`, so any later growth of that vector can leave it dangling.
const ColumnModel* TableModel::Find(std::string_view column) const {
  const int i = IndexOf(column);
  return i < 0 ? nullptr : &columns[static_cast<size_t>(i)];
}

// Linear scan that returns the first column whose name SameName matches, so of two names that
// match only the earlier is ever found.
int TableModel::IndexOf(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i].name, column)) return static_cast<int>(i);
  }
  return -1;
}

// SQLite reports some declared types in capitals ("INT" for "int"), so the texts compare
// without regard to letter case; anything a rebuild would lose still shows as a difference.
bool TableModel::CarriedOverWhole() const { return SameName(sql, TableSql(*this, name)); }

// The prefix is compared with SameName as well; a name shorter than "sqlite_" cannot match it,
// e.g. "sqlite" alone is an ordinary table.
bool IsPrivateTable(std::string_view name) {
  constexpr std::string_view kSqlitePrefix = "sqlite_";
  return SameName(name, kPasswordTable) ||
         (name.size() >= kSqlitePrefix.size() &&
          SameName(name.substr(0, kSqlitePrefix.size()), kSqlitePrefix));
}

// Tries the three aliases in order and takes the first that no column claims: a table with a
// column "rowid" gets "_rowid_", and one with "rowid" and "_rowid_" gets "oid".
std::string TableModel::RowidName() const {
  for (const char* key : {"rowid", "_rowid_", "oid"}) {
    if (!Find(key)) return key;
  }
  return "";
}

namespace {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    // The error text is copied before finalizing, so the message thrown is the prepare's.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt_);
      throw Error(message);
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

std::string Text(sqlite3_stmt* stmt, int column) {
  const unsigned char* t = sqlite3_column_text(stmt, column);
  // A NULL column reads as empty text, so a table whose catalogue sql is NULL gets an empty `sql`.
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Whether the table's row key, the column `key`, is an AUTOINCREMENT counter, as SQLite's
// own model of the table says (the definition's text may hold the word in a default or a
// name without making a counter).
bool IsCounter(sqlite3* db, const std::string& schema, const std::string& table,
               const std::string& key) {
  int autoincrement = 0;
  if (sqlite3_table_column_metadata(db, schema.c_str(), table.c_str(), key.c_str(), nullptr,
                                    nullptr, nullptr, nullptr, &autoincrement) != SQLITE_OK) {
    throw Error(sqlite3_errmsg(db));
  }
  return autoincrement != 0;
}

}  // namespace

std::optional<TableModel> LoadTable(sqlite3* db, std::string_view schema, std::string_view name) {
  // Private names are reported as absent before any query runs, so callers cannot tell them from
  // missing tables.
  if (IsPrivateTable(name)) return std::nullopt;
  TableModel model;
  model.schema = std::string(schema);
  {
    Statement find(db, "SELECT name, sql FROM " + QuoteName(schema) +
                           ".sqlite_schema WHERE type='table' AND name=?1 COLLATE NOCASE");
    sqlite3_bind_text(find.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(find.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw Error(sqlite3_errmsg(db));
    // The lookup ignores letter case, so the stored spelling replaces the caller's for every later
    // statement.
    model.name = Text(find.get(), 0);
    model.sql = Text(find.get(), 1);
  }
  // table_info yields one row per column: 1 name, 2 declared type, 3 notnull, 4 default text or
  // NULL, 5 position in the key.
  Statement info(db, "PRAGMA " + QuoteName(schema) + ".table_info(" + QuoteName(model.name) + ")");
  int rc;
  std::vector<std::string> declared_types;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    ColumnModel column;
    column.name = Text(info.get(), 1);
    column.not_null = sqlite3_column_int(info.get(), 3) != 0;
    if (sqlite3_column_type(info.get(), 4) != SQLITE_NULL) column.default_sql = Text(info.get(), 4);
    column.pk_order = sqlite3_column_int(info.get(), 5);
    // Types wait until `autoincrement` is known, since the key column's type depends on it.
    declared_types.push_back(Text(info.get(), 2));
    model.columns.push_back(std::move(column));
  }
  if (rc != SQLITE_DONE) throw Error(sqlite3_errmsg(db));
  const ColumnModel* key = nullptr;
  int key_columns = 0;
  for (const ColumnModel& c : model.columns) {
    if (c.pk_order > 0) {
      ++key_columns;
      key = &c;
    }
  }
  // Only a single-column key can be a counter; the short-circuit keeps `key` from being read when
  // no column is in the key.
  model.autoincrement = key_columns == 1 && IsCounter(db, model.schema, model.name, key->name);
  for (size_t i = 0; i < model.columns.size(); ++i) {
    ColumnModel& column = model.columns[i];
    const std::string& declared = declared_types[i];
    try {
      // Only the key column of an autoincrement table is read as its counter.
      column.type = TypeFromDeclared(declared, model.autoincrement && column.pk_order == 1);
    } catch (const Error&) {
      // A table made outside the engine: keep the column, reading it as a memo.
      column.type.kind = JetKind::kMemo;
      column.type.declared = declared;
    }
  }
  return model;
}

std::string TableSql(const TableModel& model, std::string_view table_name) {
  int pk_columns = 0;
  for (const ColumnModel& c : model.columns) {
    if (c.pk_order > 0) ++pk_columns;
  }
  std::string sql = "CREATE TABLE " + QuoteName(table_name) + " (";
  for (size_t i = 0; i < model.columns.size(); ++i) {
    const ColumnModel& c = model.columns[i];
    if (i) sql += ", ";
    // A single key column is declared inline, and only a counter among them carries the
    // AUTOINCREMENT flag.
    const bool inline_pk = pk_columns == 1 && c.pk_order == 1;
    sql += ColumnSql(c.name, c.type, inline_pk, inline_pk && c.type.kind == JetKind::kCounter,
                     c.not_null, c.default_sql);
  }
  if (pk_columns > 1) {
    sql += ", PRIMARY KEY (";
    // Columns are listed by key position, not table order: with a at position 2 and b at 1 the
    // clause is "PRIMARY KEY (b, a)".
    for (int k = 1; k <= pk_columns; ++k) {
      for (const ColumnModel& c : model.columns) {
        if (c.pk_order == k) {
          if (k > 1) sql += ", ";
          sql += QuoteName(c.name);
        }
      }
    }
    sql += ")";
  }
  sql += ")";
  return sql;
}

}  // namespace engine
