// The recursive-descent parser of the engine's SQL dialect.
//
// Grammar, keywords in any letter case:
//   select   := SELECT [DISTINCT] [TOP n] items FROM table [IN 'file'] [WHERE e]
//               [GROUP BY e, ...] [HAVING e] [ORDER BY e [ASC|DESC], ...]
//   insert   := INSERT INTO table [IN 'file'] [(col, ...)] (VALUES (e, ...) | select)
//   update   := UPDATE table SET col = e, ... [WHERE e]
//   delete   := DELETE [*] FROM table [WHERE e]
//   create   := CREATE TABLE t (coldef, ... [, [CONSTRAINT n] PRIMARY KEY (col, ...)])
//             | CREATE [UNIQUE] INDEX i ON t (col [ASC|DESC], ...)
//   alter    := ALTER TABLE t ADD [COLUMN] coldef | ALTER TABLE t ALTER [COLUMN] col type
//             | ALTER TABLE t DROP [COLUMN] col
//   drop     := DROP TABLE t | DROP INDEX i ON t
//   coldef   := name type[(n[, m])] {PRIMARY KEY | NOT NULL | NULL | UNIQUE | DEFAULT literal}
// Expressions, loosest first: OR, AND, NOT, comparison (= <> < > <= >= [NOT] LIKE,
// IS [NOT] NULL, [NOT] IN (e, ...), [NOT] IN (subquery), [NOT] BETWEEN), &, + -,
// * / \ MOD, unary -, primary.
//   subquery := SELECT column FROM table [WHERE e]   (no subquery inside its WHERE)
#ifndef VANDREL_ENGINE_PARSER_H_
#define VANDREL_ENGINE_PARSER_H_

#include <string_view>

#include "engine/ast.h"

namespace engine::sql {

// How deeply expressions may nest: parentheses, operators, function calls and repeated
// "not" or signs all count. Deeper statements are refused, so that neither the parser nor
// the code that walks the tree can run out of stack on a hostile text.
inline constexpr int kMaxExpressionDepth = 200;

// Parses one statement (an optional trailing ';' is allowed).
// On anything the grammar does not describe, on an expression nested deeper than
// kMaxExpressionDepth and on a number too large for a real, throws engine::Error saying
// what was wrong and where; it never guesses.
Statement Parse(std::string_view sql);

}  // namespace engine::sql

#endif  // VANDREL_ENGINE_PARSER_H_
