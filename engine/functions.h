// The SQLite functions behind the dialect's operators and functions, registered on every
// connection the engine opens:
//   jet_to(v, kind, size, column)  the conversion of an assignment to a column (jet_types.h)
//   jet_add(a, b)                  +: joins two texts, adds numbers, Null when either is Null
//   jet_concat(a, b)               &: joins the texts of both, Null counting as empty
//   jet_mid(s, start[, length])    Mid, counting characters from 1
//   jet_len(s)                     Len, in characters
//   jet_format(v, pattern)         Format of a date (VB pattern) or of another value as text
#ifndef VANDREL_ENGINE_FUNCTIONS_H_
#define VANDREL_ENGINE_FUNCTIONS_H_

#include <sqlite3.h>

#include "engine/jet_types.h"

namespace engine {

// Registers the functions on `db`. Returns an SQLite result code.
int RegisterFunctions(sqlite3* db);

// The value of an SQLite value or column, as the engine's Value (no type applied).
Value ValueOf(sqlite3_value* v);
Value ColumnValue(sqlite3_stmt* stmt, int column);

// Binds `value` to parameter `index` in its storage form (bool as -1/0, dates as ISO text).
int BindValue(sqlite3_stmt* stmt, int index, const Value& value);

}  // namespace engine

#endif  // VANDREL_ENGINE_FUNCTIONS_H_
