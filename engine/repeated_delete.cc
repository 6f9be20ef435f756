// Repeated equality deletes served from a lookup of the column (see repeated_delete.h).
#include "engine/repeated_delete.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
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

// The hash under which the lookup files a key.
uint64_t KeyHash(std::string_view key) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(key));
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
    const std::string from =
        " FROM " + QuoteName(table.name) + " WHERE " + RowidOf(table) + " = ?1";
    built.read_sql = "SELECT " + QuoteName(c->name) + from;
    built.delete_sql = "DELETE" + from;
    Stmt scan(db, "SELECT " + RowidOf(table) + ", " + QuoteName(c->name) + " FROM " +
                      QuoteName(table.name));
    while (scan.Step()) {
      const int type = sqlite3_column_type(scan.get(), 1);
      if (type == SQLITE_NULL) continue;  // "=" never finds Null
      if (type != SQLITE_TEXT || built.rowids.size() > UINT32_MAX) return std::nullopt;
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(scan.get(), 1));
      const uint64_t hash =
          KeyHash(TextEqualityKey(std::string_view(t, sqlite3_column_bytes(scan.get(), 1))));
      built.places.push_back(hash << 32 | built.rowids.size());
      built.rowids.push_back(sqlite3_column_int64(scan.get(), 0));
    }
    std::sort(built.places.begin(), built.places.end());
    built.data_version = data_version;
    built.cookie = cookie;
    lookup_ = std::move(built);
  }
  // Every row filed under the hash of the text's key, read again and compared by its key:
  // a row removed before reads as none, and one whose key only shares the hash stays.
  const std::string wanted = TextEqualityKey(text);
  const uint64_t hash = KeyHash(wanted);
  int64_t deleted = 0;
  // Whether the row `rowid` is there and its value's key is the text's.
  auto matches = [&](int64_t rowid) {
    sqlite3_stmt* read = connection.Cached(lookup_->read_sql);
    Connection::StatementReset reset{read};
    sqlite3_bind_int64(read, 1, rowid);
    const int rc = sqlite3_step(read);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw Failure(db, rc);
    if (rc != SQLITE_ROW || sqlite3_column_type(read, 0) != SQLITE_TEXT) return false;
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
    return TextEqualityKey(std::string_view(t, sqlite3_column_bytes(read, 0))) == wanted;
  };
  for (auto it = std::lower_bound(lookup_->places.begin(), lookup_->places.end(), hash << 32);
       it != lookup_->places.end() && *it >> 32 == hash; ++it) {
    const int64_t rowid = lookup_->rowids[*it & UINT32_MAX];
    if (matches(rowid)) deleted += connection.Run({lookup_->delete_sql, {Value(rowid)}});
  }
  transaction.Commit();
  lookup_->changes = sqlite3_total_changes64(db);
  return deleted;
}

}  // namespace engine
