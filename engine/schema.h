// The engine's view of a table: its columns with their Jet types, read from SQLite's own
// catalogue, and the CREATE TABLE text that SQLite keeps for it. The engine writes every
// table definition itself, so the text can be rebuilt from the columns at any time; this
// is what lets a column be widened by rewriting the definition alone.
#ifndef VANDREL_ENGINE_SCHEMA_H_
#define VANDREL_ENGINE_SCHEMA_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "engine/jet_types.h"
#include "engine/names.h"

namespace engine {

// The table that keeps a password verifier; never reachable by a statement.
inline constexpr std::string_view kPasswordTable = "vandrel_password";

struct ColumnModel {
  std::string name;
  JetType type;
  int pk_order = 0;  // 1-based position in the primary key, 0 when not part of it
  bool not_null = false;
  std::string default_sql;  // SQL text of the default, empty for none
};

struct TableModel {
  std::string schema;  // "main" or the alias of an attached file
  std::string name;    // as stored
  bool autoincrement = false;
  std::vector<ColumnModel> columns;
  std::string sql;  // the CREATE TABLE text SQLite keeps for the table

  // Whether TableSql() writes the table's definition as it stands. When it does not (a
  // table made by another tool, with an inline UNIQUE, a CHECK of its own, WITHOUT ROWID,
  // a foreign key, ...), a rewrite or rebuild from the columns would lose part of it.
  bool CarriedOverWhole() const;

  // The column named `name` without regard to letter case, or null.
  const ColumnModel* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;  // -1 when absent
  // The name under which SQL reaches the row key: "rowid", or "_rowid_" or "oid" when a
  // column of the table takes the name before it; empty when the table has all three.
  std::string RowidName() const;
};

// Whether `name` is a table no statement may reach: the engine's password table and
// SQLite's own tables (every name beginning with "sqlite_").
bool IsPrivateTable(std::string_view name);

// Reads table `name` of `schema`. Returns nullopt when there is no such table (or it is
// a private table). Throws Error on an SQLite failure.
std::optional<TableModel> LoadTable(sqlite3* db, std::string_view schema, std::string_view name);

// The CREATE TABLE text for `model`, under the name `table_name`.
std::string TableSql(const TableModel& model, std::string_view table_name);

}  // namespace engine

#endif  // VANDREL_ENGINE_SCHEMA_H_
