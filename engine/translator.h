// The translator: turns the syntax tree of one statement into SQLite SQL, resolving names
// against the tables' models and wrapping every value written to a column in the
// conversion of its Jet type. Values of literals and parameters are bound, never pasted
// into the SQL text.
#ifndef VANDREL_ENGINE_TRANSLATOR_H_
#define VANDREL_ENGINE_TRANSLATOR_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ast.h"
#include "engine/database.h"
#include "engine/schema.h"

namespace engine {

// SQL text with the values of its numbered parameters ?1, ?2, ...
struct Translated {
  std::string sql;
  std::vector<Value> binds;
};

// One result column of a select: its name and, for a plain column, that column's type.
struct ResultColumn {
  std::string name;
  std::optional<JetType> type;
  std::string source;  // the table column a plain column item reads; empty when computed
};

// The model of a table of the connected database (its "main" schema), found without regard
// to letter case; throws Error when there is no such table.
using TableLookup = std::function<TableModel(std::string_view name)>;

class Translator {
 public:
  // `tables` finds the tables that subqueries read; without it a subquery is an error.
  explicit Translator(const Params& params, TableLookup tables = nullptr)
      : params_(params), tables_(std::move(tables)) {}

  // A select over `from`. With `rowid_first` the rowid is selected before the items
  // (when the select has no grouping, aggregate or distinct; see `with_rowid()`).
  std::string Select(const sql::Select& select, const TableModel& from, bool rowid_first,
                     std::vector<ResultColumn>* columns);
  bool with_rowid() const { return with_rowid_; }
  // The select's items as translated by the last Select, and the rowid's name there.
  const std::string& items() const { return items_; }
  const std::string& rowid_name() const { return rowid_name_; }

  // What follows a select's items: " FROM <from>" and its where, group by, having, order
  // by and top clauses.
  std::string Tail(const sql::Select& select, const TableModel& from);

  // The conversion of `expr` for assignment to `column`: a literal is converted here, so a
  // value that cannot fit fails the statement before any row is read; anything else is
  // wrapped in jet_to().
  std::string Assigned(const sql::Expr& expr, const ColumnModel& column, const TableModel* scope);

  // An expression over the columns of `scope` (null: no column may be named).
  std::string Expr(const sql::Expr& expr, const TableModel* scope);

  // Adds a bound value and returns its placeholder.
  std::string Bind(Value value);

  std::vector<Value>& binds() { return binds_; }

 private:
  std::string Column(const sql::Expr& expr, const TableModel* scope);
  std::string Call(const sql::Expr& expr, const TableModel* scope);
  std::string InSelect(const sql::Expr& expr, const TableModel* scope);
  bool IsDateColumn(const sql::Expr& expr, const TableModel* scope) const;
  // Whether `operand`, translated to `sql`, is a date compared with the date column `other`:
  // a date literal, a parameter given a date, or a text literal that reads as a date (whose
  // bound value becomes the stored text of that date). Such a comparison is made between
  // the stored texts as they are (see Expr).
  bool DateAgainstColumn(const sql::Expr& operand, const sql::Expr& other, const std::string& sql,
                         const TableModel* scope);

  const Params& params_;
  TableLookup tables_;
  std::vector<Value> binds_;
  std::vector<std::string> aliases_;  // select aliases, usable in ORDER BY and HAVING
  bool aggregate_ = false;
  bool with_rowid_ = false;
  std::string items_;
  std::string rowid_name_;
};

// The value given for the parameter `name` (without its colon): the one of exactly that
// name, else one whose name differs only in ASCII letter case (the last such in the map's
// order), as the components' parameters are named; null when none is given. Every reader
// of a statement's parameters finds them here, so that they all take the same value.
const Value* FindParameter(const Params& params, std::string_view name);

// The literal value of a literal expression (null, number, text, True/False, date), or
// nullopt for anything else.
std::optional<Value> LiteralValue(const sql::Expr& expr);

}  // namespace engine

#endif  // VANDREL_ENGINE_TRANSLATOR_H_
