// The translator from the dialect's syntax tree to SQLite SQL (see translator.h).
// Divided into: literals, expressions, functions, selects and assignments.
#include "engine/translator.h"

#include <cstdio>
#include <string>

#include "base/strings.h"
#include "engine/jet_types.h"
#include "engine/names.h"

namespace engine {

// Only literal kinds give a value; any other kind gives nullopt, and Assigned then translates it
// as an expression. A boolean is true for any nonzero int_value.
std::optional<Value> LiteralValue(const sql::Expr& e) {
  switch (e.kind) {
    case sql::ExprKind::kNull:
      return Value{};
    case sql::ExprKind::kInteger:
      return Value(e.int_value);
    case sql::ExprKind::kReal:
      return Value(e.real_value);
    case sql::ExprKind::kText:
      return Value(e.text);
    case sql::ExprKind::kBool:
      return Value(e.int_value != 0);
    case sql::ExprKind::kDate:
      return Value(e.date);
    default:
      return std::nullopt;
  }
}

// An exact key match comes first. Otherwise every key is compared by SameName, and the last match
// in the container's iteration order wins, because the loop does not stop at the first match.
const Value* FindParameter(const Params& params, std::string_view name) {
  auto it = params.find(std::string(name));
  if (it == params.end()) {
    for (auto p = params.begin(); p != params.end(); ++p) {
      if (SameName(p->first, name)) it = p;
    }
  }
  return it == params.end() ? nullptr : &it->second;
}

// The placeholder number is the value's 1-based position in binds_: the third bound value gives
// "?3". DateAgainstColumn relies on this to find and replace a bound text.
std::string Translator::Bind(Value value) {
  binds_.push_back(std::move(value));
  return "?" + std::to_string(binds_.size());
}

// A qualifier must name the scope's table. A known column is quoted in the model's own spelling.
// An unqualified name that is no column may name an alias of an earlier select item. Without a
// scope, every column is an error.
std::string Translator::Column(const sql::Expr& e, const TableModel* scope) {
  if (!e.qualifier.empty() && (!scope || !SameName(e.qualifier, scope->name))) {
    throw Error("unknown table '" + e.qualifier + "' in '" + e.qualifier + "." + e.text + "'");
  }
  if (scope) {
    if (const ColumnModel* c = scope->Find(e.text)) return QuoteName(c->name);
  }
  if (e.qualifier.empty()) {
    for (const std::string& alias : aliases_) {
      if (SameName(alias, e.text)) return QuoteName(alias);
    }
  }
  if (!scope) throw Error("a column ('" + e.text + "') cannot be used here");
  throw Error("no column '" + e.text + "' in table '" + scope->name + "'");
}

std::string Translator::Expr(const sql::Expr& e, const TableModel* scope) {
  using sql::ExprKind;
  switch (e.kind) {
    case ExprKind::kNull:
      return "NULL";
    case ExprKind::kInteger:
      return std::to_string(e.int_value);
    case ExprKind::kReal: {
      char buf[64];
      // %.17g keeps every digit of the double. A text with no point, exponent or 'n' gets ".0", so
      // 2.0, printed "2", stays a real as "2.0".
      std::snprintf(buf, sizeof buf, "%.17g", e.real_value);
      std::string text = buf;
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    case ExprKind::kText:
      return Bind(e.text);
    case ExprKind::kBool:
      // True is written -1 and false 0, both for literals and for boolean parameters below.
      return e.int_value ? "-1" : "0";
    case ExprKind::kDate:
      return Bind(IsoText(e.date));
    case ExprKind::kParameter: {
      const Value* value = FindParameter(params_, e.text);
      if (!value) throw Error("no value given for parameter ':" + e.text + "'");
      // A date parameter is bound as its ISO text and a boolean one is inlined. Every other value
      // is bound as given.
      if (const auto* dt = std::get_if<DateTime>(value)) return Bind(IsoText(*dt));
      if (const auto* b = std::get_if<bool>(value)) return *b ? "-1" : "0";
      return Bind(*value);
    }
    case ExprKind::kColumn:
      return Column(e, scope);
    case ExprKind::kStar:
      throw Error("'*' can only be counted: count(*)");
    case ExprKind::kUnary:
      if (e.op == "not") return "(NOT " + Expr(*e.args[0], scope) + ")";
      return "(- " + Expr(*e.args[0], scope) + ")";
    case ExprKind::kBinary: {
      // Both operands are translated before the operator is looked at, so the left side's binds
      // get lower numbers. `a` and `b` are also the "?n" texts that DateAgainstColumn may rebind.
      const std::string a = Expr(*e.args[0], scope);
      const std::string b = Expr(*e.args[1], scope);
      const std::string& op = e.op;
      if (op == "or") return "(" + a + " OR " + b + ")";
      if (op == "and") return "(" + a + " AND " + b + ")";
      if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        // A date against a date column compares the stored texts as they are. The unary +
        // spares every row SQLite's numeric affinity of the column, which changes neither
        // side (a text that reads as a number is never stored as a text in such a column,
        // and a date's text does not read as one), and letter case cannot matter against
        // a text of digits and separators.
        if (DateAgainstColumn(*e.args[1], *e.args[0], b, scope)) {
          // The + goes on the column side only: on `a` when the right operand is the date, on `b`
          // when the left is.
          return "(+" + a + " " + op + " " + b + ")";
        }
        if (DateAgainstColumn(*e.args[0], *e.args[1], a, scope)) {
          return "(" + a + " " + op + " +" + b + ")";
        }
        // Texts compare without regard to letter case; COLLATE changes nothing for numbers.
        return "(" + a + " " + op + " (" + b + " COLLATE NOCASE))";
      }
      if (op == "+") return "jet_add(" + a + ", " + b + ")";
      if (op == "&") return "jet_concat(" + a + ", " + b + ")";
      if (op == "/") return "(CAST(" + a + " AS REAL) / " + b + ")";
      if (op == "\\") return "(CAST(" + a + " AS INTEGER) / CAST(" + b + " AS INTEGER))";
      if (op == "mod") return "(" + a + " % " + b + ")";
      return "(" + a + " " + op + " " + b + ")";  // - *
    }
    case ExprKind::kIsNull:
      return "(" + Expr(*e.args[0], scope) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    case ExprKind::kLike:
      return "(" + Expr(*e.args[0], scope) + (e.negated ? " NOT LIKE " : " LIKE ") +
             Expr(*e.args[1], scope) + ")";
    case ExprKind::kInList: {
      // Compared as "=" compares: texts without regard to letter case, whatever the operands.
      std::string sql =
          "((" + Expr(*e.args[0], scope) + ") COLLATE NOCASE" + (e.negated ? " NOT IN (" : " IN (");
      for (size_t i = 1; i < e.args.size(); ++i) {
        if (i > 1) sql += ", ";
        sql += Expr(*e.args[i], scope);
      }
      return sql + "))";
    }
    case ExprKind::kInSelect:
      return InSelect(e, scope);
    case ExprKind::kBetween:
      return "(" + Expr(*e.args[0], scope) + (e.negated ? " NOT BETWEEN " : " BETWEEN ") +
             Expr(*e.args[1], scope) + " AND " + Expr(*e.args[2], scope) + ")";
    case ExprKind::kCall:
      return Call(e, scope);
  }
  throw Error("unsupported expression");
}

// "x [NOT] IN (SELECT c FROM main.t [WHERE ...])": the subquery names no column of the
// enclosing statement, so SQLite evaluates it once, not once a row. Its names resolve
// against its own table alone: a qualifier must name that table, and the enclosing
// select's aliases are out of reach. Values compare as in the lists above.
std::string Translator::InSelect(const sql::Expr& e, const TableModel* scope) {
  // The left operand is translated in the enclosing scope before the subquery, so its binds come
  // first. Without a tables_ lookup, no subquery can be resolved.
  const std::string left = Expr(*e.args[0], scope);
  if (!tables_) throw Error("a subquery cannot be used in this statement");
  const sql::Subquery& sub = *e.subquery;
  const TableModel table = tables_(sub.table);
  std::vector<std::string> outer_aliases;
  // The enclosing aliases are swapped out so Column cannot resolve names to them, and are swapped
  // back once the subquery's text is built.
  outer_aliases.swap(aliases_);
  std::string sql = "((" + left + ") COLLATE NOCASE" + (e.negated ? " NOT IN (" : " IN (") +
                    "SELECT " + Column(*sub.column, &table) + " FROM " + QuoteName(table.schema) +
                    "." + QuoteName(table.name);
  if (sub.where) sql += " WHERE " + Expr(*sub.where, &table);
  aliases_.swap(outer_aliases);
  return sql + "))";
}

// True when `other` is a date column of the scope and `operand` is a date literal, a DateTime
// parameter, or a text that ParseDate reads. For a text, `sql` is its placeholder: "?2" gives
// index 1 of binds_, whose value becomes the date's ISO text.
bool Translator::DateAgainstColumn(const sql::Expr& operand, const sql::Expr& other,
                                   const std::string& sql, const TableModel* scope) {
  if (!IsDateColumn(other, scope)) return false;
  switch (operand.kind) {
    case sql::ExprKind::kDate:
      return true;
    case sql::ExprKind::kParameter: {
      const Value* value = FindParameter(params_, operand.text);
      return value != nullptr && std::holds_alternative<DateTime>(*value);
    }
    case sql::ExprKind::kText: {
      // A text literal compared with a date column is read as a date, so '2010-1-1'
      // matches the stored "2010-01-01 00:00:00" as it would in Jet.
      std::optional<DateTime> date = ParseDate(operand.text);
      if (!date) return false;
      binds_[static_cast<size_t>(std::stoi(sql.substr(1))) - 1] = IsoText(*date);
      return true;
    }
    default:
      return false;
  }
}

bool Translator::IsDateColumn(const sql::Expr& e, const TableModel* scope) const {
  // Only an unqualified or qualified column reference found by name in `scope` counts; any other
  // expression is never a date column here.
  if (e.kind != sql::ExprKind::kColumn || !scope) return false;
  const ColumnModel* column = scope->Find(e.text);
  return column && column->type.kind == JetKind::kDateTime;
}

std::string Translator::Call(const sql::Expr& e, const TableModel* scope) {
  // Function names are matched in lower case. The arity message for mid with one argument reads
  // "function mid takes 2 to 3 arguments, not 1"; for a range of 1 to 1 it reads "takes 1
  // argument".
  const std::string name = base::AsciiLower(e.text);
  const size_t argc = e.args.size();
  auto arity = [&](size_t low, size_t high) {
    if (argc < low || argc > high) {
      throw Error("function " + e.text + " takes " + std::to_string(low) +
                  (low == high ? "" : " to " + std::to_string(high)) + " argument" +
                  (high == 1 ? "" : "s") + ", not " + std::to_string(argc));
    }
  };
  auto args = [&]() {
    std::string out;
    for (size_t i = 0; i < argc; ++i) {
      if (i) out += ", ";
      out += Expr(*e.args[i], scope);
    }
    return out;
  };
  if (name == "count") {
    arity(1, 1);
    // aggregate_ is read by Select to leave out the rowid column.
    aggregate_ = true;
    if (e.args[0]->kind == sql::ExprKind::kStar) return "count(*)";
    return "count(" + args() + ")";
  }
  if (name == "sum" || name == "min" || name == "max" || name == "avg") {
    arity(1, 1);
    aggregate_ = true;
    return name + "(" + args() + ")";
  }
  // This case is tested before the table, so only format with the stored pattern on a date column
  // takes the CASE. Every other format call goes to jet_format.
  if (name == "format" && argc == 2 && e.args[1]->kind == sql::ExprKind::kText &&
      e.args[1]->text == kStoredDatePattern && IsDateColumn(*e.args[0], scope)) {
    // A stored date is its own text in the stored pattern: only other values are formatted.
    const std::string q = Expr(*e.args[0], scope);
    return "(CASE WHEN jet_stored_date(" + q + ") THEN " + q + " ELSE jet_format(" + q + ", " +
           Bind(e.args[1]->text) + ") END)";
  }
  struct Simple {
    const char* jet;
    const char* sqlite;
    size_t low, high;
  };
  // Each entry maps a dialect name to its SQLite function and the allowed range of argument
  // counts.
  static constexpr Simple kSimple[] = {
      {"lcase", "lower", 1, 1}, {"ucase", "upper", 1, 1},       {"mid", "jet_mid", 2, 3},
      {"len", "jet_len", 1, 1}, {"format", "jet_format", 1, 2}, {"trim", "trim", 1, 1},
      {"ltrim", "ltrim", 1, 1}, {"rtrim", "rtrim", 1, 1},       {"abs", "abs", 1, 1},
  };
  for (const Simple& s : kSimple) {
    if (name == s.jet) {
      arity(s.low, s.high);
      return std::string(s.sqlite) + "(" + args() + ")";
    }
  }
  if (name == "left") {
    arity(2, 2);
    // left(s, n) becomes jet_mid(s, 1, n).
    return "jet_mid(" + Expr(*e.args[0], scope) + ", 1, " + Expr(*e.args[1], scope) + ")";
  }
  throw Error("unknown function '" + e.text + "'");
}

std::string Translator::Select(const sql::Select& s, const TableModel& from, bool rowid_first,
                               std::vector<ResultColumn>* columns) {
  // aggregate_ and aliases_ start fresh for each select.
  aggregate_ = false;
  aliases_.clear();
  std::string items;
  if (s.IsStar()) {
    for (const ColumnModel& c : from.columns) {
      if (!items.empty()) items += ", ";
      items += QuoteName(c.name);
      columns->push_back({c.name, c.type, c.name});
    }
  } else {
    // Computed items without a column are named from Expr1000 on, counting only computed items:
    // the second computed item is Expr1001. A column item whose name the table lacks, such as an
    // alias, gets that name with no type or source.
    int computed = 0;
    for (const sql::SelectItem& item : s.items) {
      if (!items.empty()) items += ", ";
      std::string sql = Expr(*item.expr, &from);
      ResultColumn rc;
      if (item.expr->kind == sql::ExprKind::kColumn) {
        if (const ColumnModel* c = from.Find(item.expr->text)) {
          rc.name = c->name;
          rc.type = c->type;
          rc.source = c->name;
        } else {
          rc.name = item.expr->text;
        }
      } else {
        rc.name = "Expr" + std::to_string(1000 + computed++);
      }
      if (!item.alias.empty()) {
        rc.name = item.alias;
        sql += " AS " + QuoteName(item.alias);
        // An alias is added only after its own item is translated, so later items and the clauses
        // Tail builds can use it, but the item itself cannot.
        aliases_.push_back(item.alias);
      }
      items += sql;
      columns->push_back(std::move(rc));
    }
  }
  // Tail runs before with_rowid_ is decided, so an aggregate in HAVING or ORDER BY also counts.
  const std::string tail = Tail(s, from);
  const std::string rowid = from.RowidName();
  // The rowid leads only a plain one-row-per-row select: any aggregate, DISTINCT, GROUP BY or
  // HAVING leaves it out, as does a table with no rowid name.
  with_rowid_ = rowid_first && !rowid.empty() && !aggregate_ && !s.distinct && s.group_by.empty() &&
                !s.having;
  items_ = items;
  rowid_name_ = rowid;
  std::string sql = "SELECT ";
  if (s.distinct) sql += "DISTINCT ";
  if (with_rowid_) sql += rowid + ", ";
  return sql + items + tail;
}

std::string Translator::Tail(const sql::Select& s, const TableModel& from) {
  std::string tail = " FROM " + QuoteName(from.schema) + "." + QuoteName(from.name);
  if (s.where) tail += " WHERE " + Expr(*s.where, &from);
  if (!s.group_by.empty()) {
    tail += " GROUP BY ";
    for (size_t i = 0; i < s.group_by.size(); ++i) {
      if (i) tail += ", ";
      tail += Expr(*s.group_by[i], &from);
    }
  }
  if (s.having) tail += " HAVING " + Expr(*s.having, &from);
  if (!s.order_by.empty()) {
    tail += " ORDER BY ";
    for (size_t i = 0; i < s.order_by.size(); ++i) {
      if (i) tail += ", ";
      tail += Expr(*s.order_by[i].expr, &from);
      if (s.order_by[i].descending) tail += " DESC";
    }
  }
  // The select's TOP count becomes a SQLite LIMIT.
  if (s.top) tail += " LIMIT " + std::to_string(*s.top);
  return tail;
}

std::string Translator::Assigned(const sql::Expr& e, const ColumnModel& column,
                                 const TableModel* scope) {
  // A literal is converted to the column's storage form now, by ToStorage. A result that is null
  // becomes an inline NULL; any other result is bound.
  if (std::optional<Value> literal = LiteralValue(e)) {
    Value stored = ToStorage(*literal, column.type, column.name);
    if (IsNull(stored)) return "NULL";
    return Bind(std::move(stored));
  }
  // jet_to hands a value already in the column's form back as it is, so a copy between
  // alike columns converts next to nothing.
  return "jet_to(" + Expr(e, scope) + ", " + std::to_string(static_cast<int>(column.type.kind)) +
         ", " + std::to_string(column.type.size) + ", " + Bind(column.name) + ")";
}

}  // namespace engine
