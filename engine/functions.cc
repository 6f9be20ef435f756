// SQLite functions of the dialect (see functions.h) and the Value <-> SQLite helpers.
#include "engine/functions.h"

#include <cmath>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "engine/jet_types.h"

namespace engine {
namespace {

void ResultValue(sqlite3_context* ctx, const Value& v) {
  if (IsNull(v)) {
    sqlite3_result_null(ctx);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    sqlite3_result_int64(ctx, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    sqlite3_result_double(ctx, *d);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    sqlite3_result_text(ctx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    sqlite3_result_int64(ctx, *b ? -1 : 0);
  } else if (const auto* dt = std::get_if<DateTime>(&v)) {
    const std::string iso = IsoText(*dt);
    sqlite3_result_text(ctx, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
  }
}

std::string TextOf(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_value_bytes(v)) : "";
}

// Whether `text` has the shape of a date as the engine stores it, "dddd-dd-dd dd:dd:dd"
// (d a digit). Formatting such a text in the stored pattern gives it back unchanged: a
// valid date is written out in the same digits, an invalid one is returned as it is.
bool HasStoredDateShape(const unsigned char* text, int size) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (text == nullptr || size != static_cast<int>(sizeof kShape) - 1) return false;
  for (int i = 0; i < size; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != static_cast<unsigned char>(kShape[i])) {
      return false;
    }
  }
  return true;
}

// Whether `v` is a valid date in the text the engine stores dates in,
// "YYYY-MM-DD HH:MM:SS", which both the format function in the stored pattern and the
// conversion to a date column give back unchanged.
bool IsStoredDate(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  const unsigned char* t = sqlite3_value_text(v);
  if (!HasStoredDateShape(t, sqlite3_value_bytes(v))) return false;
  auto number = [t](int at, int digits) {
    int n = 0;
    for (int i = 0; i < digits; ++i) n = n * 10 + (t[at + i] - '0');
    return n;
  };
  const DateTime date{number(0, 4),  number(5, 2),  number(8, 2),
                      number(11, 2), number(14, 2), number(17, 2)};
  return ValidDate(date);
}

// Whether ToStorage gives `v` back unchanged for a column of `kind` (and `size`, for a
// text): the same storage class and the same bytes. Such a value is already in the
// column's form, as nearly every value a copy between alike columns reads is, and is
// handed back without building a Value. Only values whose conversion is the identity
// qualify; every other one (a Null or 1 in a yes/no column, a fraction in a whole-number
// column, a BLOB, a text longer than the column) goes through ToStorage.
bool KeptByConversion(sqlite3_value* v, JetKind kind, int64_t size) {
  const int stored = sqlite3_value_type(v);
  switch (kind) {
    case JetKind::kText: {
      if (stored == SQLITE_NULL) return true;
      if (stored != SQLITE_TEXT) return false;
      const unsigned char* text = sqlite3_value_text(v);
      const int bytes = sqlite3_value_bytes(v);
      // A character takes at least one byte, so a text of no more bytes than the column
      // takes characters fits without counting.
      return text != nullptr &&
             (bytes <= size || CharCount(std::string_view(reinterpret_cast<const char*>(text),
                                                          static_cast<size_t>(bytes))) <= size);
    }
    case JetKind::kMemo:
      return stored == SQLITE_NULL || stored == SQLITE_TEXT;
    case JetKind::kTinyInt:
    case JetKind::kSmallInt:
    case JetKind::kInt:
    case JetKind::kCounter: {
      if (stored == SQLITE_NULL) return true;
      if (stored != SQLITE_INTEGER) return false;
      const Range range = RangeOf(kind);
      const int64_t i = sqlite3_value_int64(v);
      return i >= range.low && i <= range.high;
    }
    case JetKind::kFloat:
    case JetKind::kReal: {
      if (stored == SQLITE_NULL) return true;
      if (stored != SQLITE_FLOAT) return false;
      const double d = sqlite3_value_double(v);
      return std::isfinite(d) && (kind == JetKind::kFloat || std::fabs(d) <= kRealMax);
    }
    case JetKind::kBit: {
      // A yes/no column never holds Null: the conversion makes it False.
      if (stored != SQLITE_INTEGER) return false;
      const int64_t i = sqlite3_value_int64(v);
      return i == 0 || i == -1;
    }
    case JetKind::kDateTime:
      return stored == SQLITE_NULL || IsStoredDate(v);
    case JetKind::kCurrency:
      // Currency rounds to four decimals; only Null is surely kept.
      return stored == SQLITE_NULL;
  }
  return false;
}

void JetTo(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto kind = static_cast<JetKind>(sqlite3_value_int(argv[1]));
  const int64_t size = sqlite3_value_int64(argv[2]);
  if (KeptByConversion(argv[0], kind, size)) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  JetType type;
  type.kind = kind;
  type.size = size;
  try {
    ResultValue(ctx, ToStorage(ValueOf(argv[0]), type, TextOf(argv[3])));
  } catch (const Error& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

bool IsNumber(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// A text that reads as a number, as Jet lets "12" + 3 add.
bool NumericText(sqlite3_value* v, double* out) {
  const std::string t = TextOf(v);
  if (t.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(t.c_str(), &end);
  return end && *end == '\0';
}

void JetAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* a = argv[0];
  sqlite3_value* b = argv[1];
  if (sqlite3_value_type(a) == SQLITE_NULL || sqlite3_value_type(b) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  if (sqlite3_value_type(a) == SQLITE_TEXT && sqlite3_value_type(b) == SQLITE_TEXT) {
    const std::string joined = TextOf(a) + TextOf(b);
    sqlite3_result_text(ctx, joined.data(), static_cast<int>(joined.size()), SQLITE_TRANSIENT);
    return;
  }
  if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
    const sqlite3_int64 x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
    sqlite3_int64 sum = 0;
    if (!__builtin_add_overflow(x, y, &sum)) {
      sqlite3_result_int64(ctx, sum);
      return;
    }
  }
  double x = 0, y = 0;
  const bool ok_a = IsNumber(a) ? (x = sqlite3_value_double(a), true) : NumericText(a, &x);
  const bool ok_b = IsNumber(b) ? (y = sqlite3_value_double(b), true) : NumericText(b, &y);
  if (!ok_a || !ok_b) {
    sqlite3_result_error(ctx, "type mismatch: '+' needs two texts or two numbers", -1);
    return;
  }
  sqlite3_result_double(ctx, x + y);
}

void JetConcat(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL && sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string joined = TextOf(argv[0]) + TextOf(argv[1]);
  sqlite3_result_text(ctx, joined.data(), static_cast<int>(joined.size()), SQLITE_TRANSIENT);
}

// Byte offset of character `index` (from 0) in UTF-8 `s`, or s.size() past the end.
size_t ByteOffset(const std::string& s, int64_t index) {
  size_t i = 0;
  while (i < s.size() && index > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --index;
  }
  return i;
}

void JetMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  const std::string s = TextOf(argv[0]);
  const int64_t start = sqlite3_value_int64(argv[1]);
  if (start < 1) {
    sqlite3_result_error(ctx, "Mid: the start must be 1 or more", -1);
    return;
  }
  int64_t length = INT64_MAX;
  if (argc == 3) {
    length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
      sqlite3_result_error(ctx, "Mid: the length must not be negative", -1);
      return;
    }
  }
  const size_t from = ByteOffset(s, start - 1);
  const std::string rest = s.substr(from);
  const std::string piece = rest.substr(0, ByteOffset(rest, length));
  sqlite3_result_text(ctx, piece.data(), static_cast<int>(piece.size()), SQLITE_TRANSIENT);
}

void JetLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_result_int64(ctx, CharCount(TextOf(argv[0])));
}

// jet_stored_date(x): 1 when x is a stored date (IsStoredDate), 0 otherwise. Lets a
// statement skip the format function for the stored dates of a large table.
void JetStoredDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, IsStoredDate(argv[0]) ? 1 : 0);
}

void JetFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // A stored date asked for in the stored pattern is its own answer: the comparison of a
  // formatted print time with a text, over every row of a large table, parses nothing.
  if (argc > 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const unsigned char* pattern = sqlite3_value_text(argv[1]);
    if (pattern != nullptr &&
        std::string_view(reinterpret_cast<const char*>(pattern), sqlite3_value_bytes(argv[1])) ==
            kStoredDatePattern &&
        HasStoredDateShape(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]))) {
      sqlite3_result_value(ctx, argv[0]);
      return;
    }
  }
  std::string out;
  const std::string pattern = argc > 1 ? TextOf(argv[1]) : "";
  std::optional<DateTime> date;
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) date = ParseDate(TextOf(argv[0]));
  if (date && !pattern.empty()) {
    out = FormatDate(*date, pattern);
  } else {
    out = TextOf(argv[0]);
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

int RegisterFunctions(sqlite3* db) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  struct Fn {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  static constexpr Fn kFns[] = {
      {"jet_to", 4, JetTo},
      {"jet_add", 2, JetAdd},
      {"jet_concat", 2, JetConcat},
      {"jet_mid", 2, JetMid},
      {"jet_mid", 3, JetMid},
      {"jet_len", 1, JetLen},
      {"jet_format", 1, JetFormat},
      {"jet_format", 2, JetFormat},
      {"jet_stored_date", 1, JetStoredDate},
  };
  for (const Fn& f : kFns) {
    const int rc = sqlite3_create_function_v2(db, f.name, f.argc, kFlags, nullptr, f.fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

Value ValueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      return TextOf(v);
    default:
      return Value{};
  }
}

Value ColumnValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const unsigned char* t = sqlite3_column_text(stmt, column);
      return std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, column));
    }
    default:
      return Value{};
  }
}

int BindValue(sqlite3_stmt* stmt, int index, const Value& v) {
  if (IsNull(v)) return sqlite3_bind_null(stmt, index);
  if (const auto* i = std::get_if<int64_t>(&v)) return sqlite3_bind_int64(stmt, index, *i);
  if (const auto* d = std::get_if<double>(&v)) return sqlite3_bind_double(stmt, index, *d);
  if (const auto* s = std::get_if<std::string>(&v)) {
    return sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
  }
  if (const auto* b = std::get_if<bool>(&v)) return sqlite3_bind_int64(stmt, index, *b ? -1 : 0);
  const std::string iso = IsoText(std::get<DateTime>(v));
  return sqlite3_bind_text(stmt, index, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
}

}  // namespace engine
