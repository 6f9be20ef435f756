// Parameters and the kind of a statement, from its tokens (see statement_text.h).
#include "engine/statement_text.h"

#include <algorithm>

#include "engine/error.h"
#include "engine/lexer.h"
#include "engine/names.h"

namespace engine {

// Reads the text with the engine's own lexer. A lexer Error gives an empty list instead of being
// passed on. Each parameter token's name is kept only when SameName matches no name kept so far,
// so the first spelling of a name is the one returned.
std::vector<std::string> ParameterNames(std::string_view sql) {
  std::vector<std::string> names;
  std::vector<sql::Token> tokens;
  try {
    tokens = sql::Tokenize(sql);
  } catch (const Error&) {
    return names;
  }
  for (const sql::Token& token : tokens) {
    if (token.kind != sql::TokenKind::kParameter) continue;
    const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return SameName(name, token.text);
    });
    if (!seen) names.push_back(token.text);
  }
  return names;
}

// Opening "(" symbols are skipped, and the first other token decides the result. A text with no
// tokens, or with only parentheses, is not a select.
bool IsSelect(std::string_view sql) {
  std::vector<sql::Token> tokens;
  try {
    tokens = sql::Tokenize(sql);
  } catch (const Error&) {
    return false;
  }
  for (const sql::Token& token : tokens) {
    if (token.kind == sql::TokenKind::kSymbol && token.text == "(") continue;
    return token.kind == sql::TokenKind::kWord && SameName(token.text, "select");
  }
  return false;
}

}  // namespace engine
