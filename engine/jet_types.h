// The column-type catalogue: the Jet types a column can be declared with, how each is
// declared to SQLite (affinity, size and range checks, collation), its one canonical
// spelling, and the conversion of a value assigned to a column of that type.
//
// Storage forms: texts as TEXT, whole numbers and Bit (True is -1) as INTEGER, float,
// real and currency as REAL, dates as ISO text "YYYY-MM-DD HH:MM:SS" so that they
// compare and sort correctly.
#ifndef VANDREL_ENGINE_JET_TYPES_H_
#define VANDREL_ENGINE_JET_TYPES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/column_kind.h"
#include "engine/dates.h"
#include "engine/value.h"

namespace engine {

struct JetType {
  JetKind kind = JetKind::kMemo;
  int64_t size = 0;      // characters, for kText
  std::string declared;  // the type as declared to SQLite: "varchar(50)", "TinyInt"

  // "varchar(50)", "memo", "tinyint", "smallint", "int", "float", "real", "bit",
  // "datetime", "currency", "counter".
  std::string Canonical() const;
  bool IsText() const { return kind == JetKind::kText || kind == JetKind::kMemo; }
  bool IsWholeNumber() const {
    return kind == JetKind::kTinyInt || kind == JetKind::kSmallInt || kind == JetKind::kInt ||
           kind == JetKind::kCounter;
  }
};

// The largest magnitude a real (single) column holds.
inline constexpr double kRealMax = 3.4028234663852886e38;

// The values a whole-number kind holds, both ends included; any 64-bit value for other kinds.
struct Range {
  int64_t low;
  int64_t high;
};
Range RangeOf(JetKind kind);

// The type a column definition names: `word` as written ("varchar", "TinyInt",
// "autoincrement") with its arguments (a size; a counter's seed and step).
// Throws Error for an unknown type or bad arguments.
JetType TypeFromDefinition(std::string_view word, const std::vector<int64_t>& args);

// The type of a column from its SQLite declared type; `autoincrement` tells an
// INTEGER PRIMARY KEY AUTOINCREMENT counter from a plain integer.
JetType TypeFromDeclared(std::string_view declared, bool autoincrement);

// The column's SQLite definition after its name: declared type, collation and the checks
// that enforce its size or range. `primary_key`/`autoincrement` add those clauses;
// `default_sql` (SQL text, may be empty) adds DEFAULT.
std::string ColumnSql(std::string_view name, const JetType& type, bool primary_key,
                      bool autoincrement, bool not_null, std::string_view default_sql);

// Converts `value` to the storage form of a column of `type`, as an assignment does:
// texts to numbers and dates, numbers to texts, True to -1, sizes and ranges checked.
// An empty text assigned to a number or date column becomes Null; Null and the empty text
// assigned to a Bit column become False (0), since a yes/no column never holds Null.
// Throws Error naming `column` when the value does not fit.
Value ToStorage(const Value& value, const JetType& type, std::string_view column);

// Reads a stored value of a column of `type` back: Bit as bool (Null as False), dates as
// DateTime.
Value FromStorage(Value stored, const JetType& type);

// Number of UTF-8 characters in `text`.
int64_t CharCount(std::string_view text);

}  // namespace engine

#endif  // VANDREL_ENGINE_JET_TYPES_H_
