// Repeated equality deletes served from a lookup of the column (see repeated_delete.h).
#include "engine/repeated_delete.h"

#include <utility>

#include "engine/equality.h"
#include "engine/names.h"
#include "engine/translator.h"

namespace engine {
namespace {

// Whether an index of `table` starts with `column`, so that SQLite finds its values itself.
bool ColumnIsIndexed(sqlite3* db, const std::string& table, const std::string& column) {
  Stmt stmt(db,
            "SELECT 1 FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i "
            "WHERE i.seqno = 0 AND i.name = ?2 COLLATE NOCASE");
  sqlite3_bind_text(stmt.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt.get(), 2, column.c_str(), -1, SQLITE_TRANSIENT);
  return stmt.Step();
}

}  // namespace

std::optional<int64_t> RepeatedDeletes::TryDelete(Connection& connection, const sql::Delete& del,
                                                  const TableModel& table, const Params& params) {
  sqlite3* db = connection.handle();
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
  if (!(lookup_ && lookup_->key == key) && last_key_ != key) {
    // The first delete of a run takes the ordinary way.
    lookup_.reset();
    last_key_ = key;
    return std::nullopt;
  }
  Transaction transaction(db);
  const int64_t data_version = connection.DataVersion();
  const int64_t cookie = connection.SchemaCookie();
  const bool current = lookup_ && lookup_->key == key && lookup_->data_version == data_version &&
                       lookup_->cookie == cookie && lookup_->changes == sqlite3_total_changes64(db);
  if (!current) {
    // The first delete of a run, and the first after the file changed under the lookup,
    // take the ordinary way; the next one builds the lookup.
    const bool stale = lookup_.has_value() && lookup_->key == key;
    lookup_.reset();
    if (stale || last_key_ != key) {
      last_key_ = key;
      return std::nullopt;
    }
    if (ColumnIsIndexed(db, table.name, c->name)) return std::nullopt;
    ValueLookup built;
    built.key = key;
    Stmt scan(db, "SELECT " + RowidOf(table) + ", " + QuoteName(c->name) + " FROM " +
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
      deleted += connection.Run(
          {"DELETE FROM " + QuoteName(table.name) + " WHERE " + RowidOf(table) + " = ?1",
           {Value(rowid)}});
    }
    lookup_->rowids.erase(it);
  }
  transaction.Commit();
  lookup_->changes = sqlite3_total_changes64(db);
  return deleted;
}

}  // namespace engine
