// The lexer of the engine's SQL dialect: turns one statement text into tokens.
//
// Words (keywords and unquoted names) are one token kind; the parser decides by context
// whether a word is a keyword, so a column may be called `group` where no keyword fits.
// Any byte of a multi-byte UTF-8 character counts as a letter, so Chinese names need no
// quoting. Strings are 'single' or "double" quoted with the quote doubled inside.
#ifndef VANDREL_ENGINE_LEXER_H_
#define VANDREL_ENGINE_LEXER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine::sql {

enum class TokenKind {
  kWord,        // name or keyword, as written
  kQuotedName,  // [name] or `name`, brackets removed
  kString,      // 'text' or "text", quotes removed and doubled quotes undone
  kInteger,     // 123
  kReal,        // 1.5, 1e3
  kDate,        // #2010-01-01#, hashes removed
  kParameter,   // :name, colon removed
  kSymbol,      // ( ) , . * + - / \ = <> < > <= >= & ;
  kEnd,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  size_t offset = 0;  // byte offset in the statement, for messages
};

// Splits `sql` into tokens ending with one kEnd token.
// On a character that starts no token, or an unterminated string, name or date, throws
// engine::Error naming the offset.
std::vector<Token> Tokenize(std::string_view sql);

}  // namespace engine::sql

#endif  // VANDREL_ENGINE_LEXER_H_
