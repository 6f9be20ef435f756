// Recursive-descent parser of the engine's SQL dialect; the grammar is in parser.h.
// Divided into: token helpers, expressions (loosest operator first), the select, and the
// other statements.
#include "engine/parser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/error.h"
#include "engine/jet_types.h"
#include "engine/lexer.h"
#include "engine/names.h"

namespace engine::sql {
namespace {

// Words that keep their keyword meaning wherever an operand may stand, so they can never
// be taken for a column name there. Every other word (group, order, name, type, ...) is a
// name in that position.
bool IsReservedOperandWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "select", "from", "where", "and",      "or",      "not",    "null",   "true",
      "false",  "like", "is",    "in",       "between", "having", "values", "set",
      "into",   "as",   "on",    "distinct", "top",     "mod",    "asc",    "desc"};
  for (std::string_view w : kWords) {
    if (SameName(word, w)) return true;
  }
  return false;
}

class Parser {
  // Counts one level of the parser's own recursion for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxExpressionDepth) parser_.FailTooDeep();
    }
    ~Nesting() { --parser_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

 public:
  explicit Parser(std::string_view sql) : tokens_(Tokenize(sql)) {}

  Statement ParseStatement() {
    Statement statement = ParseAny();
    Accept(";");
    if (Peek().kind != TokenKind::kEnd) Fail("end of statement");
    return statement;
  }

 private:
  // ---- Token helpers ----
  const Token& Peek(size_t ahead = 0) const {
    const size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool IsWord(std::string_view word, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::kWord && SameName(t.text, word);
  }
  bool IsSymbol(std::string_view symbol, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::kSymbol && t.text == symbol;
  }
  bool AcceptWord(std::string_view word) {
    if (!IsWord(word)) return false;
    Next();
    return true;
  }
  bool Accept(std::string_view symbol) {
    if (!IsSymbol(symbol)) return false;
    Next();
    return true;
  }
  void ExpectWord(std::string_view word) {
    if (!AcceptWord(word)) Fail("'" + std::string(word) + "'");
  }
  void Expect(std::string_view symbol) {
    if (!Accept(symbol)) Fail("'" + std::string(symbol) + "'");
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    const Token& t = Peek();
    std::string found = t.kind == TokenKind::kEnd ? "end of statement" : "'" + t.text + "'";
    throw Error("syntax error: expected " + expected + " but found " + found + " at offset " +
                std::to_string(t.offset));
  }

  [[noreturn]] void FailTooDeep() const {
    throw Error("expressions nested more than " + std::to_string(kMaxExpressionDepth) +
                " levels deep at offset " + std::to_string(Peek().offset));
  }

  // A table, column or index name: an unquoted word or a [bracketed] name.
  std::string ParseName(const char* what) {
    const Token& t = Peek();
    if (t.kind == TokenKind::kWord || t.kind == TokenKind::kQuotedName) {
      return Next().text;
    }
    Fail(what);
  }

  int64_t ParseInteger(const char* what) {
    bool negative = Accept("-");
    if (Peek().kind != TokenKind::kInteger) Fail(what);
    errno = 0;
    const int64_t v = std::strtoll(Next().text.c_str(), nullptr, 10);
    if (errno == ERANGE) Fail("a smaller number");
    return negative ? -v : v;
  }

  // The value of a number token read as a real. A number beyond the largest real fails:
  // it would otherwise become an infinity, which SQL has no way to write.
  double RealLiteral(const Token& t) const {
    const double v = std::strtod(t.text.c_str(), nullptr);
    if (!std::isfinite(v)) {
      throw Error("number out of range: '" + t.text + "' at offset " + std::to_string(t.offset));
    }
    return v;
  }

  // ---- Expressions ----
  static ExprPtr Make(ExprKind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    return e;
  }
  // `e` once its operands are in place: its depth is counted, and a tree grown too deep
  // (a long chain of operators builds one without any recursion here) is refused.
  ExprPtr Nest(ExprPtr e) const {
    for (const ExprPtr& arg : e->args) e->depth = std::max(e->depth, arg->depth + 1);
    if (e->depth > kMaxExpressionDepth) FailTooDeep();
    return e;
  }
  ExprPtr Binary(std::string op, ExprPtr a, ExprPtr b) const {
    auto e = Make(ExprKind::kBinary);
    e->op = std::move(op);
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return Nest(std::move(e));
  }

  ExprPtr ParseExpr() {
    Nesting nesting(*this);
    return ParseOr();
  }

  ExprPtr ParseOr() {
    ExprPtr left = ParseAnd();
    while (AcceptWord("or")) left = Binary("or", std::move(left), ParseAnd());
    return left;
  }

  ExprPtr ParseAnd() {
    ExprPtr left = ParseNot();
    while (AcceptWord("and")) left = Binary("and", std::move(left), ParseNot());
    return left;
  }

  ExprPtr ParseNot() {
    if (AcceptWord("not")) {
      Nesting nesting(*this);
      auto e = Make(ExprKind::kUnary);
      e->op = "not";
      e->args.push_back(ParseNot());
      return Nest(std::move(e));
    }
    return ParseComparison();
  }

  ExprPtr ParseComparison() {
    ExprPtr left = ParseConcat();
    for (;;) {
      const Token& t = Peek();
      if (t.kind == TokenKind::kSymbol && (t.text == "=" || t.text == "<>" || t.text == "<" ||
                                           t.text == ">" || t.text == "<=" || t.text == ">=")) {
        std::string op = Next().text;
        left = Binary(std::move(op), std::move(left), ParseConcat());
        continue;
      }
      if (IsWord("is")) {
        Next();
        auto e = Make(ExprKind::kIsNull);
        e->negated = AcceptWord("not");
        ExpectWord("null");
        e->args.push_back(std::move(left));
        left = Nest(std::move(e));
        continue;
      }
      bool negated = false;
      if (IsWord("not") && (IsWord("like", 1) || IsWord("in", 1) || IsWord("between", 1))) {
        Next();
        negated = true;
      }
      if (AcceptWord("like")) {
        auto e = Make(ExprKind::kLike);
        e->negated = negated;
        e->args.push_back(std::move(left));
        e->args.push_back(ParseConcat());
        left = Nest(std::move(e));
        continue;
      }
      if (AcceptWord("in")) {
        Expect("(");
        auto e = Make(IsWord("select") ? ExprKind::kInSelect : ExprKind::kInList);
        e->negated = negated;
        e->args.push_back(std::move(left));
        if (e->kind == ExprKind::kInSelect) {
          e->subquery = ParseSubquery();
          if (e->subquery->where) e->depth = e->subquery->where->depth + 1;
        } else {
          do {
            e->args.push_back(ParseExpr());
          } while (Accept(","));
        }
        Expect(")");
        left = Nest(std::move(e));
        continue;
      }
      if (AcceptWord("between")) {
        auto e = Make(ExprKind::kBetween);
        e->negated = negated;
        e->args.push_back(std::move(left));
        e->args.push_back(ParseConcat());
        ExpectWord("and");
        e->args.push_back(ParseConcat());
        left = Nest(std::move(e));
        continue;
      }
      return left;
    }
  }

  // "select <column> from <table> [where <condition>]" inside "in (...)". Anything more
  // (another item, *, an expression, distinct, top, "in '<file>'", grouping or order, a
  // subquery inside this one) is refused.
  std::unique_ptr<Subquery> ParseSubquery() {
    if (in_subquery_) {
      throw Error("a subquery cannot hold another subquery (at offset " +
                  std::to_string(Peek().offset) + ")");
    }
    ExpectWord("select");
    const Token& item = Peek();
    if ((item.kind != TokenKind::kWord && item.kind != TokenKind::kQuotedName) ||
        (item.kind == TokenKind::kWord && IsReservedOperandWord(item.text)) || IsSymbol("(", 1)) {
      Fail("one column of the subquery's table");
    }
    auto sub = std::make_unique<Subquery>();
    sub->column = ParseColumnRef();
    if (!IsWord("from")) Fail("'from' (a subquery selects exactly one column)");
    Next();
    sub->table = ParseName("a table name");
    if (IsWord("in") && Peek(1).kind == TokenKind::kString) {
      throw Error(
          "a subquery reads a table of the connected database, not of another file (at "
          "offset " +
          std::to_string(Peek().offset) + ")");
    }
    if (AcceptWord("where")) {
      in_subquery_ = true;
      sub->where = ParseExpr();
      in_subquery_ = false;
    }
    if (!IsSymbol(")")) Fail("')' after the subquery (it takes only a where clause)");
    return sub;
  }

  ExprPtr ParseConcat() {
    ExprPtr left = ParseAdditive();
    while (Accept("&")) left = Binary("&", std::move(left), ParseAdditive());
    return left;
  }

  ExprPtr ParseAdditive() {
    ExprPtr left = ParseMultiplicative();
    for (;;) {
      if (IsSymbol("+") || IsSymbol("-")) {
        std::string op = Next().text;
        left = Binary(std::move(op), std::move(left), ParseMultiplicative());
      } else {
        return left;
      }
    }
  }

  ExprPtr ParseMultiplicative() {
    ExprPtr left = ParseUnary();
    for (;;) {
      if (IsSymbol("*") || IsSymbol("/") || IsSymbol("\\")) {
        std::string op = Next().text;
        left = Binary(std::move(op), std::move(left), ParseUnary());
      } else if (AcceptWord("mod")) {
        left = Binary("mod", std::move(left), ParseUnary());
      } else {
        return left;
      }
    }
  }

  ExprPtr ParseUnary() {
    if (Accept("-")) {
      Nesting nesting(*this);
      ExprPtr operand = ParseUnary();
      if (operand->kind == ExprKind::kInteger) {
        operand->int_value = -operand->int_value;
        return operand;
      }
      if (operand->kind == ExprKind::kReal) {
        operand->real_value = -operand->real_value;
        return operand;
      }
      auto e = Make(ExprKind::kUnary);
      e->op = "-";
      e->args.push_back(std::move(operand));
      return Nest(std::move(e));
    }
    if (Accept("+")) {
      Nesting nesting(*this);
      return ParseUnary();
    }
    return ParsePrimary();
  }

  ExprPtr ParsePrimary() {
    const Token& t = Peek();
    switch (t.kind) {
      case TokenKind::kInteger: {
        auto e = Make(ExprKind::kInteger);
        errno = 0;
        const std::string text = Next().text;
        e->int_value = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE) {
          e->kind = ExprKind::kReal;
          e->real_value = RealLiteral(t);
        }
        return e;
      }
      case TokenKind::kReal: {
        auto e = Make(ExprKind::kReal);
        e->real_value = RealLiteral(t);
        Next();
        return e;
      }
      case TokenKind::kString: {
        auto e = Make(ExprKind::kText);
        e->text = Next().text;
        return e;
      }
      case TokenKind::kDate: {
        const Token& d = Next();
        std::optional<DateTime> date = ParseDate(d.text);
        if (!date) {
          throw Error("syntax error: '#" + d.text + "#' is not a date at offset " +
                      std::to_string(d.offset));
        }
        auto e = Make(ExprKind::kDate);
        e->date = *date;
        return e;
      }
      case TokenKind::kParameter: {
        auto e = Make(ExprKind::kParameter);
        e->text = Next().text;
        return e;
      }
      case TokenKind::kQuotedName:
        return ParseColumnRef();
      case TokenKind::kSymbol:
        if (Accept("(")) {
          ExprPtr inner = ParseExpr();
          Expect(")");
          return inner;
        }
        Fail("an expression");
      case TokenKind::kWord:
        break;
      case TokenKind::kEnd:
        Fail("an expression");
    }
    if (AcceptWord("null")) return Make(ExprKind::kNull);
    if (IsWord("true") || IsWord("false")) {
      auto e = Make(ExprKind::kBool);
      e->int_value = IsWord("true") ? -1 : 0;
      Next();
      return e;
    }
    if (IsReservedOperandWord(t.text)) Fail("an expression");
    if (IsSymbol("(", 1)) return ParseCall();
    return ParseColumnRef();
  }

  ExprPtr ParseCall() {
    auto e = Make(ExprKind::kCall);
    e->text = Next().text;
    Expect("(");
    if (Accept(")")) return e;
    if (IsSymbol("*") && IsSymbol(")", 1)) {
      Next();
      e->args.push_back(Make(ExprKind::kStar));
    } else {
      do {
        e->args.push_back(ParseExpr());
      } while (Accept(","));
    }
    Expect(")");
    return Nest(std::move(e));
  }

  ExprPtr ParseColumnRef() {
    auto e = Make(ExprKind::kColumn);
    e->text = Next().text;
    if (IsSymbol(".") &&
        (Peek(1).kind == TokenKind::kWord || Peek(1).kind == TokenKind::kQuotedName)) {
      Next();
      e->qualifier = std::move(e->text);
      e->text = Next().text;
    }
    return e;
  }

  // ---- Statements ----
  Statement ParseAny() {
    if (IsWord("select")) return ParseSelect();
    if (AcceptWord("insert")) return ParseInsert();
    if (AcceptWord("update")) return ParseUpdate();
    if (AcceptWord("delete")) return ParseDelete();
    if (AcceptWord("create")) return ParseCreate();
    if (AcceptWord("alter")) return ParseAlter();
    if (AcceptWord("drop")) return ParseDrop();
    Fail("a statement (select, insert, update, delete, create, alter or drop)");
  }

  // The optional "in '<file>'" after a table name.
  std::optional<std::string> ParseExternalFile() {
    if (IsWord("in") && Peek(1).kind == TokenKind::kString) {
      Next();
      std::string path = Next().text;
      if (path.empty()) Fail("a database file name after 'in'");
      return path;
    }
    return std::nullopt;
  }

  Select ParseSelect() {
    ExpectWord("select");
    Select select;
    if (AcceptWord("distinct")) select.distinct = true;
    if (AcceptWord("top")) {
      select.top = ParseInteger("a row count after 'top'");
      if (*select.top < 0) Fail("a row count of 0 or more");
    }
    if (Accept("*")) {
      select.items.push_back(SelectItem{});
    } else {
      do {
        SelectItem item;
        item.expr = ParseExpr();
        if (AcceptWord("as")) item.alias = ParseName("a column alias");
        select.items.push_back(std::move(item));
      } while (Accept(","));
    }
    ExpectWord("from");
    select.from.name = ParseName("a table name");
    select.from.path = ParseExternalFile();
    if (AcceptWord("where")) select.where = ParseExpr();
    if (IsWord("group") && IsWord("by", 1)) {
      Next();
      Next();
      do {
        select.group_by.push_back(ParseExpr());
      } while (Accept(","));
    }
    if (AcceptWord("having")) select.having = ParseExpr();
    if (IsWord("order") && IsWord("by", 1)) {
      Next();
      Next();
      do {
        OrderItem item;
        item.expr = ParseExpr();
        if (AcceptWord("desc")) {
          item.descending = true;
        } else {
          AcceptWord("asc");
        }
        select.order_by.push_back(std::move(item));
      } while (Accept(","));
    }
    return select;
  }

  Insert ParseInsert() {
    ExpectWord("into");
    Insert insert;
    insert.target.name = ParseName("a table name");
    insert.target.path = ParseExternalFile();
    if (Accept("(")) {
      do {
        insert.columns.push_back(ParseName("a column name"));
      } while (Accept(","));
      Expect(")");
    }
    if (AcceptWord("values")) {
      Expect("(");
      do {
        insert.values.push_back(ParseExpr());
      } while (Accept(","));
      Expect(")");
    } else if (IsWord("select")) {
      insert.select = std::make_unique<Select>(ParseSelect());
    } else {
      Fail("'values' or 'select'");
    }
    return insert;
  }

  Update ParseUpdate() {
    Update update;
    update.table = ParseName("a table name");
    ExpectWord("set");
    do {
      std::string column = ParseName("a column name");
      Expect("=");
      update.assignments.emplace_back(std::move(column), ParseExpr());
    } while (Accept(","));
    if (AcceptWord("where")) update.where = ParseExpr();
    return update;
  }

  Delete ParseDelete() {
    Delete del;
    Accept("*");
    ExpectWord("from");
    del.table = ParseName("a table name");
    if (AcceptWord("where")) del.where = ParseExpr();
    return del;
  }

  ColumnDef ParseColumnType(std::string name) {
    ColumnDef column;
    column.name = std::move(name);
    if (Peek().kind != TokenKind::kWord) Fail("a column type");
    column.type_word = Next().text;
    if (Accept("(")) {
      do {
        column.type_args.push_back(ParseInteger("a number in the column type"));
      } while (Accept(","));
      Expect(")");
    }
    return column;
  }

  ExprPtr ParseLiteral() {
    ExprPtr e = ParseUnary();
    switch (e->kind) {
      case ExprKind::kNull:
      case ExprKind::kInteger:
      case ExprKind::kReal:
      case ExprKind::kText:
      case ExprKind::kBool:
      case ExprKind::kDate:
        return e;
      default:
        Fail("a constant default value");
    }
  }

  ColumnDef ParseColumnDef() {
    ColumnDef column = ParseColumnType(ParseName("a column name"));
    for (;;) {
      if (AcceptWord("constraint")) ParseName("a constraint name");
      if (IsWord("primary")) {
        Next();
        ExpectWord("key");
        column.primary_key = true;
      } else if (IsWord("not") && IsWord("null", 1)) {
        Next();
        Next();
        column.not_null = true;
      } else if (AcceptWord("null")) {
      } else if (AcceptWord("unique")) {
        column.unique = true;
      } else if (AcceptWord("default")) {
        column.default_value = ParseLiteral();
      } else {
        return column;
      }
    }
  }

  Statement ParseCreate() {
    if (AcceptWord("table")) {
      CreateTable create;
      create.name = ParseName("a table name");
      Expect("(");
      do {
        if (IsWord("constraint") || IsWord("primary")) {
          if (AcceptWord("constraint")) ParseName("a constraint name");
          ExpectWord("primary");
          ExpectWord("key");
          Expect("(");
          do {
            create.primary_key.push_back(ParseName("a column name"));
          } while (Accept(","));
          Expect(")");
          continue;
        }
        create.columns.push_back(ParseColumnDef());
      } while (Accept(","));
      Expect(")");
      if (create.columns.empty()) Fail("a column definition");
      return create;
    }
    CreateIndex index;
    index.unique = AcceptWord("unique");
    ExpectWord("index");
    index.name = ParseName("an index name");
    ExpectWord("on");
    index.table = ParseName("a table name");
    Expect("(");
    do {
      std::string column = ParseName("a column name");
      bool descending = false;
      if (AcceptWord("desc")) {
        descending = true;
      } else {
        AcceptWord("asc");
      }
      index.columns.emplace_back(std::move(column), descending);
    } while (Accept(","));
    Expect(")");
    return index;
  }

  Statement ParseAlter() {
    ExpectWord("table");
    std::string table = ParseName("a table name");
    if (AcceptWord("add")) {
      AcceptWord("column");
      AddColumn add;
      add.table = std::move(table);
      add.column = ParseColumnDef();
      return add;
    }
    if (AcceptWord("alter")) {
      AcceptWord("column");
      AlterColumn alter;
      alter.table = std::move(table);
      alter.column = ParseColumnType(ParseName("a column name"));
      return alter;
    }
    if (AcceptWord("drop")) {
      AcceptWord("column");
      DropColumn drop;
      drop.table = std::move(table);
      drop.column = ParseName("a column name");
      return drop;
    }
    Fail("'add', 'alter' or 'drop'");
  }

  Statement ParseDrop() {
    if (AcceptWord("table")) {
      DropTable drop;
      drop.name = ParseName("a table name");
      return drop;
    }
    ExpectWord("index");
    DropIndex drop;
    drop.name = ParseName("an index name");
    ExpectWord("on");
    drop.table = ParseName("a table name");
    return drop;
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int nesting_ = 0;           // levels of expression recursion now open
  bool in_subquery_ = false;  // parsing a subquery's condition
};

}  // namespace

Statement Parse(std::string_view sql) { return Parser(sql).ParseStatement(); }

}  // namespace engine::sql
