// The parser's expressions, loosest operator first (see parser_state.h): OR, AND, NOT,
// comparisons with LIKE, IS NULL, IN and BETWEEN, the subquery of IN, &, + and -, the
// products and MOD, the signs, and the primaries (literals, parameters, calls, column
// names).
#include <algorithm>
#include <string>
#include <utility>

#include "engine/dates.h"
#include "engine/parser_state.h"

namespace engine::sql {

// These words can never be a column or function name in operand position. ParsePrimary and
// ParseSubquery refuse them, so "select from t" fails instead of reading "from" as a column.
// Matching ignores ASCII case.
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

// Gives a bare node of `kind` with no operands. Callers add the args and then pass the node to
// Nest.
ExprPtr Parser::Make(ExprKind kind) {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  return e;
}

// `e` once its operands are in place: its depth is counted, and a tree grown too deep
// (a long chain of operators builds one without any recursion here) is refused.
ExprPtr Parser::Nest(ExprPtr e) const {
  // Each node's depth becomes one more than its deepest operand's. A left-deep chain such as a + b
  // + c therefore grows by one level per operator.
  for (const ExprPtr& arg : e->args) e->depth = std::max(e->depth, arg->depth + 1);
  if (e->depth > kMaxExpressionDepth) FailTooDeep();
  return e;
}

ExprPtr Parser::Binary(std::string op, ExprPtr a, ExprPtr b) const {
  auto e = Make(ExprKind::kBinary);
  e->op = std::move(op);
  e->args.push_back(std::move(a));
  e->args.push_back(std::move(b));
  return Nest(std::move(e));
}

// Parentheses, call arguments and IN lists all re-enter here, so each nested expression is parsed
// under its own Nesting guard on this parser.
ExprPtr Parser::ParseExpr() {
  Nesting nesting(*this);
  return ParseOr();
}

// OR binds loosest, so "a or b and c" is a or (b and c). Chains build to the left: a or b or c is
// (a or b) or c.
ExprPtr Parser::ParseOr() {
  ExprPtr left = ParseAnd();
  while (AcceptWord("or")) left = Binary("or", std::move(left), ParseAnd());
  return left;
}

ExprPtr Parser::ParseAnd() {
  ExprPtr left = ParseNot();
  while (AcceptWord("and")) left = Binary("and", std::move(left), ParseNot());
  return left;
}

// NOT covers a whole comparison, so "not a = b" is not (a = b). "not not x" recurses, with each
// level under its own Nesting guard.
ExprPtr Parser::ParseNot() {
  if (AcceptWord("not")) {
    Nesting nesting(*this);
    auto e = Make(ExprKind::kUnary);
    e->op = "not";
    e->args.push_back(ParseNot());
    return Nest(std::move(e));
  }
  return ParseComparison();
}

// Comparisons chain left to right with no precedence among them, so "a = b = c" is (a = b) = c. IS
// NULL, LIKE, IN and BETWEEN each wrap whatever tree is on the left so far.
ExprPtr Parser::ParseComparison() {
  ExprPtr left = ParseConcat();
  for (;;) {
    const Token& t = Peek();
    if (t.kind == TokenKind::kSymbol && (t.text == "=" || t.text == "<>" || t.text == "<" ||
                                         t.text == ">" || t.text == "<=" || t.text == ">=")) {
      std::string op = Next().text;
      left = Binary(std::move(op), std::move(left), ParseConcat());
      continue;
    }
    // Only "is null" and "is not null" are accepted; "a is 5" fails at ExpectWord("null").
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
    // A NOT is taken here only when like, in or between follows it. Otherwise the loop returns,
    // and the NOT is left for the caller to meet.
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
      // A "select" right after the parenthesis chooses a subquery over a value list. Either way
      // the left operand is args[0], and any list values follow it.
      auto e = Make(IsWord("select") ? ExprKind::kInSelect : ExprKind::kInList);
      e->negated = negated;
      e->args.push_back(std::move(left));
      if (e->kind == ExprKind::kInSelect) {
        e->subquery = ParseSubquery();
        // The subquery's where tree is not among args, so its depth is carried over by hand before
        // Nest compares it with the left operand.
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
std::unique_ptr<Subquery> Parser::ParseSubquery() {
  // in_subquery_ is true only while a subquery's where clause is parsed. So an IN (select ...)
  // inside that clause is refused here.
  if (in_subquery_) {
    throw Error("a subquery cannot hold another subquery (at offset " +
                std::to_string(Peek().offset) + ")");
  }
  ExpectWord("select");
  const Token& item = Peek();
  // The item must be a plain or bracketed name that is not reserved and is not followed by "(".
  // This shuts out *, calls, literals, distinct and top.
  if ((item.kind != TokenKind::kWord && item.kind != TokenKind::kQuotedName) ||
      (item.kind == TokenKind::kWord && IsReservedOperandWord(item.text)) || IsSymbol("(", 1)) {
    Fail("one column of the subquery's table");
  }
  auto sub = std::make_unique<Subquery>();
  sub->column = ParseColumnRef();
  // After the column, which may be qualified as t.c, the next word must be from. A comma for a
  // second item fails here.
  if (!IsWord("from")) Fail("'from' (a subquery selects exactly one column)");
  Next();
  sub->table = ParseName("a table name");
  // "in" followed by a string would name another file. This is refused, even though
  // ParseExternalFile accepts it after an outer table.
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
  // The ')' is only checked here, not consumed; the IN branch's Expect(")") takes it.
  if (!IsSymbol(")")) Fail("')' after the subquery (it takes only a where clause)");
  return sub;
}

// & binds looser than + and -, so "a & b + 1" is a & (b + 1).
ExprPtr Parser::ParseConcat() {
  ExprPtr left = ParseAdditive();
  while (Accept("&")) left = Binary("&", std::move(left), ParseAdditive());
  return left;
}

ExprPtr Parser::ParseAdditive() {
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

ExprPtr Parser::ParseMultiplicative() {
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

// A minus before a numeric literal is folded into the literal, so "-5" is a kInteger of -5 with no
// unary node, and "--5" folds twice to 5. Any other operand gets a unary "-" node. The sign binds
// tighter than *.
ExprPtr Parser::ParseUnary() {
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
  // A unary plus adds no node and returns its operand unchanged.
  if (Accept("+")) {
    Nesting nesting(*this);
    return ParseUnary();
  }
  return ParsePrimary();
}

ExprPtr Parser::ParsePrimary() {
  const Token& t = Peek();
  switch (t.kind) {
    case TokenKind::kInteger: {
      auto e = Make(ExprKind::kInteger);
      // errno is cleared so that any ERANGE afterwards comes from this strtoll alone. An integer
      // beyond 64 bits, such as 9223372036854775808, becomes a kReal from RealLiteral instead of a
      // clamped value. Because the sign is folded in later, -9223372036854775808 is also a real.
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
    // A date token whose text ParseDate rejects fails here. The message puts the hashes back
    // around the text and gives the offset.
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
      // Parentheses return the inner tree itself, with no node for the grouping, so they add no
      // depth.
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
  // null, true and false are on the reserved list but are valid operands, so they are handled
  // before that check. True is stored as -1 and False as 0.
  if (AcceptWord("null")) return Make(ExprKind::kNull);
  if (IsWord("true") || IsWord("false")) {
    auto e = Make(ExprKind::kBool);
    e->int_value = IsWord("true") ? -1 : 0;
    Next();
    return e;
  }
  if (IsReservedOperandWord(t.text)) Fail("an expression");
  // A word followed directly by "(" is a call, and any other word is a column. Since whitespace
  // makes no token, "count (x)" is a call too.
  if (IsSymbol("(", 1)) return ParseCall();
  return ParseColumnRef();
}

// The function name is kept as written. "f()" has no args. A lone * between the parentheses, as in
// count(*), is stored as one kStar arg, while a * among other arguments is parsed as an
// expression.
ExprPtr Parser::ParseCall() {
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

// "t.c" sets the qualifier to t and the text to c. A '.' not followed by a name is left
// unconsumed.
ExprPtr Parser::ParseColumnRef() {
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

}  // namespace engine::sql
