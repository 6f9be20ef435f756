// Rows reached by rowid and the catalogue's lists (see rows.h).
#include "engine/rows.h"

#include <algorithm>
#include <unordered_map>

#include "engine/functions.h"
#include "engine/names.h"

namespace engine {
namespace {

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

}  // namespace

// Reads the rows `rowids` of the keyset `keys` through `sql` (a select of the rowid, named
// `rowid`, and the values wanted, up to its "WHERE <rowid>"), handing each row found to
// `take` with its place in `rowids` (a rowid listed twice, as a deleted row's and then a new
// row's that took its number, hands the row to both places). One rowid is one seek; rowids that
// ascend over a range hardly wider than their number (a cursor walking a table read in its own
// order) are read as that range, one seek and a scan; others are listed, one seek each.
template <typename Take>
void Rows::FetchKeyed(const RowSet& keys, std::string sql, const std::string& rowid,
                      const std::vector<int64_t>& rowids, Take take) {
  const size_t first = keys.fetch_binds.size() + 1;
  const bool one = rowids.size() == 1;
  const bool range = !one && std::is_sorted(rowids.begin(), rowids.end()) &&
                     static_cast<uint64_t>(rowids.back()) - static_cast<uint64_t>(rowids.front()) <
                         2 * rowids.size();
  if (one) {
    sql += " = ?" + std::to_string(first);
  } else if (range) {
    sql += " BETWEEN ?" + std::to_string(first) + " AND ?" + std::to_string(first + 1) +
           " ORDER BY " + rowid;
  } else {
    sql += " IN (";
    for (size_t i = 0; i < rowids.size(); ++i) {
      sql += (i ? ", ?" : "?") + std::to_string(first + i);
    }
    sql += ")";
  }
  sqlite3_stmt* stmt = connection_.Cached(sql);
  Connection::StatementReset reset{stmt};
  for (size_t i = 0; i < keys.fetch_binds.size(); ++i) {
    if (BindValue(stmt, static_cast<int>(i + 1), keys.fetch_binds[i]) != SQLITE_OK) {
      throw Error(sqlite3_errmsg(db_));
    }
  }
  int rc;
  if (one) {
    // A cursor's jump, or a Locate confirming what it found: one seek.
    sqlite3_bind_int64(stmt, static_cast<int>(first), rowids.front());
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      take(0, stmt);
      rc = SQLITE_DONE;
    }
  } else if (range) {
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
  if (rc != SQLITE_DONE) throw Failure(db_, rc);
}

void Rows::FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                     std::vector<std::vector<Value>>* rows) {
  if (!keys.IsKeyset()) throw Error("the rows were not selected as a keyset");
  rows->assign(rowids.size(), {});
  if (rowids.empty()) return;
  const TableModel& model = connection_.MainTable(keys.table);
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

void Rows::FetchColumn(const RowSet& keys, size_t column, const std::vector<int64_t>& rowids,
                       std::vector<Value>* values) {
  if (!keys.IsKeyset()) throw Error("the rows were not selected as a keyset");
  if (column >= keys.columns.size() || keys.columns[column].source.empty()) {
    throw Error("the result column shows no column of table '" + keys.table + "'");
  }
  values->assign(rowids.size(), Value{});
  if (rowids.empty()) return;
  const TableModel& model = connection_.MainTable(keys.table);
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

std::vector<ColumnInfo> Rows::Columns(std::string_view table) {
  const TableModel model = connection_.RequireTable("main", table);
  std::vector<ColumnInfo> columns;
  for (const ColumnModel& c : model.columns)
    columns.push_back({c.name, c.type.Canonical(), "", c.type.kind});
  return columns;
}

std::vector<std::string> Rows::Tables() {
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

void Rows::UpdateRow(std::string_view table, int64_t rowid,
                     const std::vector<std::pair<std::string, Value>>& fields,
                     std::vector<Value>* stored) {
  const TableModel& model = connection_.MainTable(table);
  if (fields.empty()) {
    std::vector<Value> row = ReadRow(table, rowid);  // still report a row that is gone
    if (stored) *stored = std::move(row);
    return;
  }
  // A row whose stored values would stay exactly as they are (byte for byte: BINARY) is
  // not written again: the row is read first, with whether the save would change it, so
  // that saving the values a row already holds costs that one read and writes nothing.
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
  binds.emplace_back(std::in_place_type<int64_t>, rowid);
  const std::string where = " WHERE " + RowidOf(model) + " = ?" + std::to_string(binds.size());
  transactions_.JoinRowBatch();
  {
    std::vector<Value> row;
    connection_.Run({"SELECT " + ColumnList(model) + ", (" + differs + ") FROM " +
                         QuoteName(model.name) + where,
                     binds},
                    &row);
    if (row.empty()) throw Error("the row no longer exists in table '" + model.name + "'");
    const int64_t* would_change = std::get_if<int64_t>(&row.back());
    if (would_change && *would_change == 0) {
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
  const int64_t changed = connection_.Run({std::move(sql), std::move(binds)}, stored);
  if (changed == 0) {
    std::vector<Value> row = ReadRow(table, rowid);  // unchanged meanwhile, or gone: it throws
    if (stored) *stored = std::move(row);
    return;
  }
  if (stored) ReadReturned(model, stored);
}

void Rows::DeleteRow(std::string_view table, int64_t rowid) {
  const TableModel& model = connection_.MainTable(table);
  transactions_.JoinRowBatch();
  const int64_t changed = connection_.Run(
      {"DELETE FROM " + QuoteName(model.name) + " WHERE " + RowidOf(model) + " = ?1",
       {Value(rowid)}});
  if (changed == 0) throw Error("the row no longer exists in table '" + model.name + "'");
}

int64_t Rows::InsertRow(std::string_view table,
                        const std::vector<std::pair<std::string, Value>>& fields,
                        std::vector<Value>* stored) {
  const TableModel& model = connection_.MainTable(table);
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
  transactions_.JoinRowBatch();
  if (stored) {
    stored->clear();
    sql += ReturningAll(model);
  }
  connection_.Run({std::move(sql), std::move(binds)}, stored);
  if (stored) ReadReturned(model, stored);
  return sqlite3_last_insert_rowid(db_);
}

std::vector<Value> Rows::ReadRow(std::string_view table, int64_t rowid) {
  const TableModel& model = connection_.MainTable(table);
  sqlite3_stmt* stmt =
      connection_.Cached("SELECT " + ColumnList(model) + " FROM " + QuoteName(model.name) +
                         " WHERE " + RowidOf(model) + " = ?1");
  Connection::StatementReset reset{stmt};
  sqlite3_bind_int64(stmt, 1, rowid);
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) throw Error("the row no longer exists in table '" + model.name + "'");
  if (rc != SQLITE_ROW) throw Failure(db_, rc);
  std::vector<Value> row;
  for (size_t i = 0; i < model.columns.size(); ++i) {
    row.push_back(FromStorage(ColumnValue(stmt, static_cast<int>(i)), model.columns[i].type));
  }
  return row;
}

}  // namespace engine
