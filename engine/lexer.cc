// Lexer of the engine's SQL dialect. One pass over the bytes; see lexer.h for the tokens.
#include "engine/lexer.h"

#include <string>

#include "engine/error.h"

namespace engine::sql {
namespace {

// Any byte of 0x80 or above may start a name, so every byte of a multi-byte UTF-8 character reads
// as a letter. Digits and '$' may follow the first character but cannot start a name.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNamePart(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Every lexing failure throws engine::Error with the offset where the bad token began, not where
// the scan stopped.
[[noreturn]] void Fail(const std::string& what, size_t offset) {
  throw Error("syntax error: " + what + " at offset " + std::to_string(offset));
}

}  // namespace

std::vector<Token> Tokenize(std::string_view sql) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    Token token;
    token.offset = i;
    // A word runs as far as name characters go, so "a1$b" is one token. Its text keeps its letter
    // case, and the parser compares it without regard to case.
    if (IsNameStart(c)) {
      size_t j = i + 1;
      while (j < n && IsNamePart(static_cast<unsigned char>(sql[j]))) ++j;
      token.kind = TokenKind::kWord;
      token.text = std::string(sql.substr(i, j - i));
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(sql[i + 1]))) {
      size_t j = i;
      bool real = false;
      while (j < n && IsDigit(sql[j])) ++j;
      if (j < n && sql[j] == '.') {
        real = true;
        ++j;
        while (j < n && IsDigit(sql[j])) ++j;
      }
      // The exponent is taken only if a digit follows the optional sign. In "1e" the scan stops at
      // 'e', and the check below then fails because a name character follows the number.
      if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
        if (k < n && IsDigit(sql[k])) {
          real = true;
          j = k;
          while (j < n && IsDigit(sql[j])) ++j;
        }
      }
      // A name character right after the digits makes "12abc" an error rather than a number
      // followed by a word.
      if (j < n && IsNameStart(static_cast<unsigned char>(sql[j]))) {
        Fail("malformed number", i);
      }
      // "12" gives kInteger, while "1.", ".5" and "1e3" give kReal because a point or an exponent
      // was seen.
      token.kind = real ? TokenKind::kReal : TokenKind::kInteger;
      token.text = std::string(sql.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"') {
      const char quote = static_cast<char>(c);
      size_t j = i + 1;
      std::string text;
      for (;;) {
        if (j >= n) Fail("unterminated text", i);
        if (sql[j] == quote) {
          if (j + 1 < n && sql[j + 1] == quote) {
            text.push_back(quote);
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        text.push_back(sql[j++]);
      }
      token.kind = TokenKind::kString;
      token.text = std::move(text);
      i = j;
    } else if (c == '[' || c == '`') {
      const char close = c == '[' ? ']' : '`';
      const size_t end = sql.find(close, i + 1);
      if (end == std::string_view::npos) Fail("unterminated name", i);
      if (end == i + 1) Fail("empty name", i);
      token.kind = TokenKind::kQuotedName;
      token.text = std::string(sql.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '#') {
      const size_t end = sql.find('#', i + 1);
      if (end == std::string_view::npos) Fail("unterminated date", i);
      token.kind = TokenKind::kDate;
      token.text = std::string(sql.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == ':' && i + 1 < n && IsNameStart(static_cast<unsigned char>(sql[i + 1]))) {
      size_t j = i + 1;
      while (j < n && IsNamePart(static_cast<unsigned char>(sql[j]))) ++j;
      token.kind = TokenKind::kParameter;
      token.text = std::string(sql.substr(i + 1, j - i - 1));
      i = j;
    } else {
      token.kind = TokenKind::kSymbol;
      // Two-character operators are tried first so that "<=" is not split into "<" and "=". "!="
      // is stored as "<>", so the parser sees one spelling for inequality.
      if (i + 1 < n) {
        const std::string_view two = sql.substr(i, 2);
        if (two == "<>" || two == "<=" || two == ">=" || two == "!=") {
          token.text = two == "!=" ? "<>" : std::string(two);
          i += 2;
          tokens.push_back(std::move(token));
          continue;
        }
      }
      switch (c) {
        case '(':
        case ')':
        case ',':
        case '.':
        case '*':
        case '+':
        case '-':
        case '/':
        case '\\':
        case '=':
        case '<':
        case '>':
        case '&':
        case ';':
          token.text = std::string(1, static_cast<char>(c));
          ++i;
          break;
        default:
          Fail(std::string("unexpected character '") + static_cast<char>(c) + "'", i);
      }
    }
    tokens.push_back(std::move(token));
  }
  // The final kEnd token has offset n, the end of the text, so an error about a missing token
  // points just past the last character.
  Token end;
  end.kind = TokenKind::kEnd;
  end.offset = n;
  tokens.push_back(end);
  return tokens;
}

}  // namespace engine::sql
