// What a statement's text says before it runs, read by the engine's own lexer, so that a
// caller sees the statement exactly as the engine will: the named parameters it uses and
// whether it is a select.
#ifndef VANDREL_ENGINE_STATEMENT_TEXT_H_
#define VANDREL_ENGINE_STATEMENT_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The names of the ":name" parameters of `sql` (without the colon), in the order of their
// first appearance, each once (names that differ only in ASCII letter case are one). Text
// in quotes, brackets and #dates# names none. Empty when `sql` does not read as tokens, a
// text that running it reports.
std::vector<std::string> ParameterNames(std::string_view sql);

// Whether `sql` is a select: its first word, after any opening parentheses, is "select"
// in any letter case. False when `sql` does not read as tokens.
bool IsSelect(std::string_view sql);

}  // namespace engine

#endif  // VANDREL_ENGINE_STATEMENT_TEXT_H_
