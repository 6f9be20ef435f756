// The syntax tree of one statement of the engine's SQL dialect, as the parser builds it
// and the translator reads it. Names are kept as written; the translator resolves them
// against the database without regard to letter case.
#ifndef VANDREL_ENGINE_AST_H_
#define VANDREL_ENGINE_AST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/value.h"

namespace engine::sql {

enum class ExprKind {
  kNull,
  kInteger,    // int_value
  kReal,       // real_value
  kText,       // text
  kBool,       // int_value: -1 or 0
  kDate,       // date
  kParameter,  // text: name without the colon
  kColumn,     // text: column name; qualifier: table name or empty
  kStar,       // * inside count(*)
  kUnary,      // op: "not" or "-"; args[0]
  kBinary,     // op: "or" "and" "=" "<>" "<" ">" "<=" ">=" "+" "-" "*" "/" "\" "&" "mod"
  kIsNull,     // args[0]; negated for is not null
  kLike,       // args[0] like args[1]; negated for not like
  kInList,     // args[0] in (args[1..]); negated for not in
  kInSelect,   // args[0] in (subquery); negated for not in
  kBetween,    // args[0] between args[1] and args[2]; negated for not between
  kCall,       // text: function name as written; args
};

struct Subquery;

struct Expr {
  ExprKind kind = ExprKind::kNull;
  int64_t int_value = 0;
  double real_value = 0;
  std::string text;
  std::string qualifier;
  std::string op;
  bool negated = false;
  DateTime date;
  std::vector<std::unique_ptr<Expr>> args;
  std::unique_ptr<Subquery> subquery;  // set for kInSelect only
  // Levels of this tree: 1 for a leaf, one more than its deepest operand (a subquery's
  // condition counts as an operand).
  int depth = 1;
};
using ExprPtr = std::unique_ptr<Expr>;

// The select of "<e> [not] in (select <column> from <table> [where <condition>])": one
// column of one table, always of the connected database; its names resolve against that
// table alone (it does not see the enclosing statement's table).
struct Subquery {
  ExprPtr column;  // a kColumn
  std::string table;
  ExprPtr where;  // null when there is no condition
};

// A table with the database file it lives in: `path` is set by "in '<path>'".
struct TableRef {
  std::string name;
  std::optional<std::string> path;
};

struct ColumnDef {
  std::string name;
  std::string type_word;           // as written: "varchar", "TinyInt", "autoincrement"
  std::vector<int64_t> type_args;  // varchar(50) -> {50}; autoincrement(1,1) -> {1, 1}
  bool primary_key = false;
  bool not_null = false;
  bool unique = false;
  ExprPtr default_value;  // a literal, or null when there is no default
};

struct SelectItem {
  ExprPtr expr;  // null for *
  std::string alias;
};

struct OrderItem {
  ExprPtr expr;
  bool descending = false;
};

struct Select {
  bool distinct = false;
  std::optional<int64_t> top;
  std::vector<SelectItem> items;  // one item with null expr for *
  TableRef from;
  ExprPtr where;
  std::vector<ExprPtr> group_by;
  ExprPtr having;
  std::vector<OrderItem> order_by;

  bool IsStar() const { return items.size() == 1 && !items[0].expr; }
};

struct CreateTable {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<std::string> primary_key;  // from a table constraint PRIMARY KEY (a, b)
};

struct CreateIndex {
  bool unique = false;
  std::string name;
  std::string table;
  std::vector<std::pair<std::string, bool>> columns;  // name, descending
};

struct AddColumn {
  std::string table;
  ColumnDef column;
};

struct AlterColumn {
  std::string table;
  ColumnDef column;  // name and new type only
};

struct DropColumn {
  std::string table;
  std::string column;
};

struct DropTable {
  std::string name;
};

struct DropIndex {
  std::string name;
  std::string table;
};

struct Insert {
  TableRef target;
  std::vector<std::string> columns;  // empty: every column of the target, or by name for *
  std::vector<ExprPtr> values;       // INSERT ... VALUES (...)
  std::unique_ptr<Select> select;    // INSERT ... SELECT
};

struct Update {
  std::string table;
  std::vector<std::pair<std::string, ExprPtr>> assignments;
  ExprPtr where;
};

struct Delete {
  std::string table;
  ExprPtr where;
};

using Statement = std::variant<Select, CreateTable, CreateIndex, AddColumn, AlterColumn, DropColumn,
                               DropTable, DropIndex, Insert, Update, Delete>;

}  // namespace engine::sql

#endif  // VANDREL_ENGINE_AST_H_
