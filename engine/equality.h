// What the dialect's "=" means, as one key: two values are equal under "=" exactly when
// their keys are equal. Every part that finds rows or values by equality without asking
// SQLite (a lookup of a column's values, a cursor's Locate) files them under these keys, so
// that it finds what a statement would find.
#ifndef VANDREL_ENGINE_EQUALITY_H_
#define VANDREL_ENGINE_EQUALITY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/column_kind.h"
#include "engine/value.h"

namespace engine {

// The key of `text` under "=": texts compare by SQLite's NOCASE collation, which ignores
// the letter case of ASCII letters, stops comparing at the first NUL byte and then tells
// texts of different lengths apart. The key is the length in bytes and the text up to its
// first NUL with ASCII letters in lower case.
std::string TextEqualityKey(std::string_view text);

// The key of `value` as a value of a column of `kind` (none: a computed column) reads it:
// texts by TextEqualityKey, numbers by value (True as -1), dates by the moment; a text in a
// number or date column is read as a number or date when it is one, as a comparison with
// that column reads it. Null has a key of its own, so it equals only Null, never the empty
// text. (SQL's "=" finds Null equal to nothing; a cursor's Locate finds Null by Null.)
std::string EqualityKey(const Value& value, std::optional<JetKind> kind);

// A key (of EqualityKey or TextEqualityKey) as one number, when it is short: the key of a
// text of at most six bytes before its first NUL and at most 255 in all (an area code, a
// short identifier), or any key of at most seven bytes. Keys that pack are equal exactly
// when their numbers are; the lowest byte of a packed key is at most 0x80.
std::optional<uint64_t> PackedEqualityKey(std::string_view key);

}  // namespace engine

#endif  // VANDREL_ENGINE_EQUALITY_H_
