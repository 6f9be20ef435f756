// The parser of the engine's SQL dialect as its two halves share it: the tokens of one
// statement with the helpers that read them, the depth of nesting, and the parse of
// expressions (parse_expressions.cc) and of statements (parser.cc). Only those two files
// include it; the parser's interface is parser.h.
#ifndef VANDREL_ENGINE_PARSER_STATE_H_
#define VANDREL_ENGINE_PARSER_STATE_H_

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ast.h"
#include "engine/error.h"
#include "engine/lexer.h"
#include "engine/names.h"
#include "engine/parser.h"

namespace engine::sql {

// Words that keep their keyword meaning wherever an operand may stand, so they can never
// be taken for a column name there. Every other word (group, order, name, type, ...) is a
// name in that position.
bool IsReservedOperandWord(std::string_view word);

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

  // ---- Expressions (parse_expressions.cc) ----
  static ExprPtr Make(ExprKind kind);
  ExprPtr Nest(ExprPtr e) const;
  ExprPtr Binary(std::string op, ExprPtr a, ExprPtr b) const;
  ExprPtr ParseExpr();
  ExprPtr ParseOr();
  ExprPtr ParseAnd();
  ExprPtr ParseNot();
  ExprPtr ParseComparison();
  std::unique_ptr<Subquery> ParseSubquery();
  ExprPtr ParseConcat();
  ExprPtr ParseAdditive();
  ExprPtr ParseMultiplicative();
  ExprPtr ParseUnary();
  ExprPtr ParsePrimary();
  ExprPtr ParseCall();
  ExprPtr ParseColumnRef();

  // ---- Statements (parser.cc) ----
  Statement ParseAny();
  std::optional<std::string> ParseExternalFile();
  Select ParseSelect();
  Insert ParseInsert();
  Update ParseUpdate();
  Delete ParseDelete();
  ColumnDef ParseColumnType(std::string name);
  ExprPtr ParseLiteral();
  ColumnDef ParseColumnDef();
  Statement ParseCreate();
  Statement ParseAlter();
  Statement ParseDrop();

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int nesting_ = 0;           // levels of expression recursion now open
  bool in_subquery_ = false;  // parsing a subquery's condition
};

}  // namespace engine::sql

#endif  // VANDREL_ENGINE_PARSER_STATE_H_
