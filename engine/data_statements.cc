// SELECT, INSERT, UPDATE and DELETE (see data_statements.h).
#include "engine/data_statements.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/functions.h"
#include "engine/jet_types.h"
#include "engine/names.h"
#include "engine/translator.h"

namespace engine {
namespace {

// The model of the table `select` reads. A table of another file ("in '<file>'") is read
// through that file attached as "vandrel_source" for as long as `attachment` lives.
TableModel SourceTable(Connection& connection, Transactions& transactions,
                       const sql::Select& select, std::optional<Attachment>& attachment) {
  // Without a path the table is the connected file's. Otherwise the file is attached into the
  // caller's `attachment`, so it stays attached while the caller reads the model and runs its SQL.
  if (!select.from.path) return connection.RequireTable("main", select.from.name);
  attachment.emplace(transactions, *select.from.path, "vandrel_source", false);
  return connection.RequireTable("vandrel_source", select.from.name);
}

int64_t InsertSelect(Connection& connection, Transactions& transactions, const sql::Insert& insert,
                     const TableModel& target, const Params& params) {
  const sql::Select& select = *insert.select;
  std::optional<Attachment> attachment;
  const TableModel source = SourceTable(connection, transactions, select, attachment);

  // The source's result columns, learnt (and their names checked) by a translation of the
  // select of its own; the SQL that runs is built below by a second translator, which
  // binds only the values that SQL uses and takes no alias of the select's items.
  std::vector<ResultColumn> produced;
  // This translation's SQL and binds are thrown away; only `produced` is used.
  Translator(params, connection.MainTables()).Select(select, source, false, &produced);
  Translator translator(params, connection.MainTables());

  std::vector<const ColumnModel*> targets;
  // An explicit list fixes the targets in its order, each name checked against the target table.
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
    // With neither a list nor *, every target column in table order takes the select's items in
    // order.
    for (const ColumnModel& c : target.columns) targets.push_back(&c);
  }
  // Example: insert into t (a, b, c) select x, y from s gives 3 targets against 2 produced values
  // and fails here.
  if (targets.size() != produced.size()) {
    throw Error("the insert fills " + std::to_string(targets.size()) + " columns from " +
                std::to_string(produced.size()) + " selected values");
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    // Pointers are compared, since each target is an element of target.columns; a column found
    // twice would be written twice.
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
      // For *, each value is a column reference built from the source's result name, so it goes
      // through the same Assigned conversion as a listed item.
      sql::Expr column;
      column.kind = sql::ExprKind::kColumn;
      column.text = produced[i].name;
      // Each value is converted as the column-list form converts it.
      values += translator.Assigned(column, *targets[i], &source);
    } else {
      // Items pair with targets by position, each converted to its target's type against the
      // source table.
      values += translator.Assigned(*select.items[i].expr, *targets[i], &source);
    }
  }
  // Translated after the items, the order their text takes in the SQL, since the binds reach Run
  // in the order the translator collected them.
  const std::string tail = translator.Tail(select, source);
  const std::string target_name = QuoteName(target.schema) + "." + QuoteName(target.name);
  return connection.Run({"INSERT INTO " + target_name + " (" + names + ") SELECT " +
                             (select.distinct ? "DISTINCT " : "") + values + tail,
                         std::move(translator.binds())});
}

}  // namespace

RowSet Select(Connection& connection, Transactions& transactions, const sql::Select& select,
              const Params& params, bool keys_only) {
  sqlite3* db = connection.handle();
  std::optional<Attachment> attachment;
  const TableModel from = SourceTable(connection, transactions, select, attachment);
  // False when the table is read through the vandrel_source attachment.
  const bool of_main = !select.from.path;
  Translator translator(params, connection.MainTables());
  std::vector<ResultColumn> columns;
  const std::string sql = translator.Select(select, from, of_main, &columns);
  RowSet result;
  // With a rowid the translated SQL puts the row's rowid before the items as column 0, which the
  // offset below and the keyset read.
  const bool with_rowid = translator.with_rowid();
  if (with_rowid) result.table = from.name;
  for (const ResultColumn& c : columns) {
    // A result column without a type gets an empty type name and no kind, and its values pass
    // through unconverted.
    result.columns.push_back({c.name, c.type ? c.type->Canonical() : std::string(), c.source,
                              c.type ? std::optional<JetKind>(c.type->kind) : std::nullopt});
  }
  Stmt stmt(db, sql);
  stmt.BindAll(translator.binds());
  // A keyset needs rowids of the connected file; otherwise keys_only is ignored and full rows are
  // read.
  if (keys_only && with_rowid && of_main) {
    result.fetch_binds = translator.binds();
    // fetch_sql reads the same items under the same binds with the rowid first, and stops after
    // WHERE and the rowid's name.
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
      // Column i of the result is column i + offset of the statement, past the leading rowid.
      Value v = ColumnValue(stmt.get(), static_cast<int>(i) + offset);
      // Typed values are turned from their stored form back into the column's form.
      row.push_back(columns[i].type ? FromStorage(std::move(v), *columns[i].type) : std::move(v));
    }
    result.rows.push_back(std::move(row));
    if (with_rowid) result.rowids.push_back(sqlite3_column_int64(stmt.get(), 0));
  }
  return result;
}

int64_t Insert(Connection& connection, Transactions& transactions, const sql::Insert& insert,
               const Params& params) {
  std::optional<Attachment> attachment;
  std::string schema = "main";
  // The target gets its own alias, distinct from vandrel_source, so an insert from one file into
  // another has both attached at once.
  if (insert.target.path) {
    schema = "vandrel_target";
    attachment.emplace(transactions, *insert.target.path, schema, true);
  }
  const TableModel target = connection.RequireTable(schema, insert.target.name);
  if (insert.select) return InsertSelect(connection, transactions, insert, target, params);

  std::vector<const ColumnModel*> columns;
  if (insert.columns.empty()) {
    // No column list: every column in table order, so VALUES gives one value per column.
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
  // Example: insert into t (a, b) values (1) names 2 columns and gives 1 value, and fails here.
  if (columns.size() != insert.values.size()) {
    throw Error("the insert names " + std::to_string(columns.size()) + " columns but gives " +
                std::to_string(insert.values.size()) + " values");
  }
  Translator translator(params, connection.MainTables());
  std::string names, values;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) {
      names += ", ";
      values += ", ";
    }
    names += QuoteName(columns[i]->name);
    // No table is passed, so a value has no row's columns in scope.
    values += translator.Assigned(*insert.values[i], *columns[i], nullptr);
  }
  return connection.Run({"INSERT INTO " + QuoteName(schema) + "." + QuoteName(target.name) + " (" +
                             names + ") VALUES (" + values + ")",
                         std::move(translator.binds())});
}

int64_t Update(Connection& connection, const sql::Update& update, const Params& params) {
  const TableModel table = connection.RequireTable("main", update.table);
  Translator translator(params, connection.MainTables());
  std::string sets;
  for (size_t i = 0; i < update.assignments.size(); ++i) {
    const auto& [name, expr] = update.assignments[i];
    const ColumnModel* c = table.Find(name);
    if (!c) throw Error("no column '" + name + "' in table '" + table.name + "'");
    if (i) sets += ", ";
    // The column's stored name goes into the SQL; the value is converted to its type, and column
    // names in it read the row being updated.
    sets += QuoteName(c->name) + " = " + translator.Assigned(*expr, *c, &table);
  }
  std::string sql = "UPDATE " + QuoteName(table.name) + " SET " + sets;
  // Translated after the assignments, the order of their text in the SQL, as the binds follow the
  // order of translation.
  if (update.where) sql += " WHERE " + translator.Expr(*update.where, &table);
  return connection.Run({sql, std::move(translator.binds())});
}

int64_t Delete(Connection& connection, RepeatedDeletes& repeated, const sql::Delete& del,
               const Params& params) {
  const TableModel table = connection.RequireTable("main", del.table);
  // `repeated` is tried first; nullopt means it does not serve this delete, which is then
  // translated as usual.
  if (std::optional<int64_t> deleted = repeated.TryDelete(connection, del, table, params))
    return *deleted;
  Translator translator(params, connection.MainTables());
  std::string sql = "DELETE FROM " + QuoteName(table.name);
  if (del.where) sql += " WHERE " + translator.Expr(*del.where, &table);
  return connection.Run({sql, std::move(translator.binds())});
}

}  // namespace engine
