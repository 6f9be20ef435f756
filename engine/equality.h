// What the dialect's "=" means for texts, as one key: two texts are equal under "=" exactly
// when their keys are equal. Every part that finds rows or values by equality without
// asking SQLite (a lookup of a column's values, a cursor's Locate) files them under this
// key, so that it finds what the statement would find.
#ifndef VANDREL_ENGINE_EQUALITY_H_
#define VANDREL_ENGINE_EQUALITY_H_

#include <string>
#include <string_view>

namespace engine {

// The key of `text` under "=": texts compare by SQLite's NOCASE collation, which ignores
// the letter case of ASCII letters, stops comparing at the first NUL byte and then tells
// texts of different lengths apart. The key is the length in bytes and the text up to its
// first NUL with ASCII letters in lower case.
std::string TextEqualityKey(std::string_view text);

}  // namespace engine

#endif  // VANDREL_ENGINE_EQUALITY_H_
