// The statements that change tables (see schema_changes.h).
#include "engine/schema_changes.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/jet_types.h"
#include "engine/names.h"
#include "engine/open_settings.h"
#include "engine/parser.h"
#include "engine/schema.h"
#include "engine/translator.h"

namespace engine {
namespace {

std::string DefaultSql(const sql::ColumnDef& column, const JetType& type) {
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

// The value every existing row takes in a new column, checked once against the column's
// own definition: a row of defaults stored in a scratch table that has only that column
// fails exactly as an existing row would (a check, or NOT NULL without a default).
void CheckNewColumnValue(sqlite3* db, const std::string& column_sql) {
  Exec(db, "DROP TABLE IF EXISTS temp.vandrel_new_column");
  Exec(db, "CREATE TEMP TABLE vandrel_new_column (" + column_sql + ")");
  try {
    Exec(db, "INSERT INTO temp.vandrel_new_column DEFAULT VALUES");
  } catch (const Error& e) {
    sqlite3_exec(db, "DROP TABLE temp.vandrel_new_column", nullptr, nullptr, nullptr);
    throw Error(std::string("the existing rows cannot take the new column: ") + e.what(), e.kind());
  }
  Exec(db, "DROP TABLE temp.vandrel_new_column");
}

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

// Replaces the table's definition in SQLite's catalogue without touching its rows: the
// column's declared type and checks change, its storage does not. Costs the same whatever
// the number of rows.
void RewriteDefinition(sqlite3* db, const TableModel& model) {
  const std::string sql = TableSql(model, model.name);
  // A change to the type the column already has leaves the
  // definition as it is stored: nothing is written, and the file, its schema version and
  // the statements prepared against it stay as they are.
  if (sql == model.sql) return;
  Transaction transaction(db);
  const int64_t version = QueryInt(db, "PRAGMA schema_version");
  const OwnCatalogueWrite own_write(db);
  Exec(db, "PRAGMA writable_schema=ON");
  try {
    Stmt update(db, "UPDATE sqlite_schema SET sql=?1 WHERE type='table' AND name=?2");
    sqlite3_bind_text(update.get(), 1, sql.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update.get(), 2, model.name.c_str(), -1, SQLITE_TRANSIENT);
    update.Step();
    Exec(db, "PRAGMA schema_version=" + std::to_string(version + 1));
  } catch (...) {
    sqlite3_exec(db, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr);
    throw;
  }
  Exec(db, "PRAGMA writable_schema=OFF");
  transaction.Commit();
}

// Changes a column's type by copying the table (SQLite's documented procedure for schema
// changes ALTER TABLE cannot make): new table, converted copy of every row under its own
// rowid, drop, rename, indexes again, all in one transaction. A value that does not convert
// fails it all, and the transaction is rolled back: nothing of the copy stays.
void Rebuild(sqlite3* db, const TableModel& old_model, const TableModel& new_model,
             size_t changed) {
  Transaction transaction(db);
  std::vector<std::string> indexes;
  {
    Stmt stmt(db,
              "SELECT sql FROM sqlite_schema WHERE type='index' AND tbl_name=?1 AND sql "
              "IS NOT NULL");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    while (stmt.Step()) {
      indexes.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
    }
  }
  int64_t sequence = -1;
  if (old_model.autoincrement) {
    Stmt stmt(db, "SELECT seq FROM sqlite_sequence WHERE name=?1");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    if (stmt.Step()) sequence = sqlite3_column_int64(stmt.get(), 0);
  }
  const std::string temp = "vandrel_rebuild_" + old_model.name;
  Exec(db, TableSql(new_model, temp));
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
  Exec(db, "INSERT INTO " + QuoteName(temp) + " (" + names + ") SELECT " + values + " FROM " +
               QuoteName(old_model.name));
  Exec(db, "DROP TABLE " + QuoteName(old_model.name));
  Exec(db, "ALTER TABLE " + QuoteName(temp) + " RENAME TO " + QuoteName(old_model.name));
  for (const std::string& sql : indexes) Exec(db, sql);
  if (sequence >= 0) {
    Stmt stmt(db, "UPDATE sqlite_sequence SET seq=max(seq, ?2) WHERE name=?1");
    sqlite3_bind_text(stmt.get(), 1, old_model.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt.get(), 2, sequence);
    stmt.Step();
  }
  transaction.Commit();
}

}  // namespace

void CreateTable(Connection& connection, const sql::CreateTable& create) {
  sqlite3* db = connection.handle();
  if (SameName(create.name, kPasswordTable) || LoadTable(db, "main", create.name)) {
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
  Transaction transaction(db);
  Exec(db, TableSql(model, model.name));
  for (const std::string& name : unique_columns) {
    Exec(db, "CREATE UNIQUE INDEX " + QuoteName(model.name + "_" + name + "_unique") + " ON " +
                 QuoteName(model.name) + " (" + QuoteName(name) + ")");
  }
  if (model.autoincrement && seed != 1) {
    Stmt seq(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
    sqlite3_bind_text(seq.get(), 1, model.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(seq.get(), 2, seed - 1);
    seq.Step();
  }
  transaction.Commit();
}

void CreateIndex(Connection& connection, const sql::CreateIndex& index) {
  sqlite3* db = connection.handle();
  const TableModel table = connection.RequireTable("main", index.table);
  std::string columns;
  for (const auto& [name, descending] : index.columns) {
    const ColumnModel* c = table.Find(name);
    if (!c) throw Error("no column '" + name + "' in table '" + table.name + "'");
    if (!columns.empty()) columns += ", ";
    columns += QuoteName(c->name) + (descending ? " DESC" : "");
  }
  try {
    Exec(db, std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " +
                 QuoteName(index.name) + " ON " + QuoteName(table.name) + " (" + columns + ")");
  } catch (const Error& e) {
    throw Error("cannot create index '" + index.name + "': " + e.what(), e.kind());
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
void AddColumn(Connection& connection, const sql::AddColumn& add) {
  sqlite3* db = connection.handle();
  const TableModel table = connection.RequireTable("main", add.table);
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
      QueryInt(db, "SELECT EXISTS (SELECT 1 FROM " + QuoteName(table.name) + ")")) {
    CheckNewColumnValue(db, column_sql);
    TableModel model = table;
    ColumnModel column;
    column.name = add.column.name;
    column.type = type;
    column.not_null = add.column.not_null;
    column.default_sql = default_sql;
    model.columns.push_back(std::move(column));
    RewriteDefinition(db, model);
    return;
  }
  Transaction transaction(db);
  Exec(db, "ALTER TABLE " + QuoteName(table.name) + " ADD COLUMN " + column_sql);
  if (add.column.unique) {
    Exec(db, "CREATE UNIQUE INDEX " + QuoteName(table.name + "_" + add.column.name + "_unique") +
                 " ON " + QuoteName(table.name) + " (" + QuoteName(add.column.name) + ")");
  }
  transaction.Commit();
}

void AlterColumn(Connection& connection, const sql::AlterColumn& alter) {
  sqlite3* db = connection.handle();
  const TableModel old_model = connection.RequireTable("main", alter.table);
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
    if (QueryInt(db, "SELECT EXISTS (SELECT 1 FROM " + t + " WHERE " + violation + ")")) {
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
    RewriteDefinition(db, new_model);
    return;
  }
  if (from == Family::kWhole && (to == Family::kWhole || to == Family::kReal)) {
    if (to == Family::kWhole) {
      const Range range = RangeOf(new_type.kind);
      must_hold(q + " NOT BETWEEN " + std::to_string(range.low) + " AND " +
                std::to_string(range.high));
    }
    RewriteDefinition(db, new_model);
    return;
  }
  if (from == Family::kReal && to == Family::kReal) {
    if (new_type.kind == JetKind::kReal && old_type.kind != JetKind::kReal) {
      must_hold("abs(" + q + ") > 3.4028234663852886e38");
    }
    RewriteDefinition(db, new_model);
    return;
  }
  if (old_type.kind == new_type.kind) {  // bit, datetime, currency: nothing to change
    RewriteDefinition(db, new_model);
    return;
  }
  Rebuild(db, old_model, new_model, i);
}

void DropColumn(Connection& connection, const sql::DropColumn& drop) {
  sqlite3* db = connection.handle();
  const TableModel table = connection.RequireTable("main", drop.table);
  const ColumnModel* c = table.Find(drop.column);
  if (!c) throw Error("no column '" + drop.column + "' in table '" + table.name + "'");
  Exec(db, "ALTER TABLE " + QuoteName(table.name) + " DROP COLUMN " + QuoteName(c->name));
}

void DropTable(Connection& connection, const sql::DropTable& drop) {
  sqlite3* db = connection.handle();
  const TableModel table = connection.RequireTable("main", drop.name);
  Exec(db, "DROP TABLE " + QuoteName(table.name));
}

void DropIndex(Connection& connection, const sql::DropIndex& drop) {
  sqlite3* db = connection.handle();
  const TableModel table = connection.RequireTable("main", drop.table);
  Stmt find(db,
            "SELECT name FROM sqlite_schema WHERE type='index' AND name=?1 COLLATE NOCASE "
            "AND tbl_name=?2");
  sqlite3_bind_text(find.get(), 1, drop.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(find.get(), 2, table.name.c_str(), -1, SQLITE_TRANSIENT);
  if (!find.Step()) throw Error("no index '" + drop.name + "' on table '" + table.name + "'");
  const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0));
  Exec(db, "DROP INDEX " + QuoteName(name));
}

}  // namespace engine
