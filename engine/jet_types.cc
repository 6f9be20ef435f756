// The column-type catalogue (see jet_types.h). Divided into: type names, the SQLite column
// definition, value conversion, and dates.
#include "engine/jet_types.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/strings.h"
#include "engine/error.h"
#include "engine/names.h"

namespace engine {

// Inclusive bounds that ToWhole, KeptByConversion and the CHECK in ColumnSql all share. A counter,
// and any kind without a case here, gets the whole int64 range.
Range RangeOf(JetKind kind) {
  switch (kind) {
    case JetKind::kTinyInt:
      return {0, 255};
    case JetKind::kSmallInt:
      return {-32768, 32767};
    case JetKind::kInt:
      return {-2147483648LL, 2147483647LL};
    default:
      return {INT64_MIN, INT64_MAX};
  }
}

namespace {

// Currency is a scaled 64-bit integer: four decimals, about +/-922 trillion.
constexpr double kCurrencyMax = 922337203685477.5807;

// Blanks around a number or date in a text, line breaks included.
constexpr std::string_view kTextBlanks = " \t\r\n";

// A whole text read as a number, or nullopt when it is not one.
std::optional<double> TextAsNumber(std::string_view text, bool* whole, int64_t* whole_value) {
  // Blanks are trimmed first, so " 42\n" reads as 42. An all-blank text is not a number; ToStorage
  // handles blank texts before calling this.
  const std::string t(base::Trim(text, kTextBlanks));
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // Tried first so that a whole text keeps its exact int64 value through `whole_value`. A double
  // would round 9007199254740993 to 9007199254740992. Here errno 0 means strtoll did not clamp an
  // overflow.
  const long long ll = std::strtoll(t.c_str(), &end, 10);
  if (end && *end == '\0' && errno == 0) {
    *whole = true;
    *whole_value = ll;
    return static_cast<double>(ll);
  }
  // The text is not a whole number in range: a fraction, an exponent, or an integer too large for
  // strtoll. It is read as a double instead, and any trailing characters, an ERANGE report, NaN or
  // infinity refuse it.
  errno = 0;
  end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  if (!end || *end != '\0' || errno == ERANGE || std::isnan(d) || std::isinf(d)) {
    return std::nullopt;
  }
  // strtod also reads hexadecimal and "inf"; a number column takes decimal digits only.
  for (char c : t) {
    // For example, "0x1A" and "infinity" are refused here because of 'x' and 'i', while "-1.5e3"
    // passes. `whole` and `whole_value` are left untouched on refusal.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      return std::nullopt;
    }
  }
  *whole = false;
  return d;
}

// Always throws. For example: "the number 300 does not fit column 'Qty' (tinyint)".
[[noreturn]] void Misfit(std::string_view what, const JetType& type, std::string_view column) {
  throw Error(std::string(what) + " does not fit column '" + std::string(column) + "' (" +
              type.Canonical() + ")");
}

std::string Describe(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    // Long texts are cut to their first 40 bytes, with "..." added, so the error message stays
    // short.
    std::string shown = s->size() > 40 ? s->substr(0, 40) + "..." : *s;
    return "the text '" + shown + "'";
  }
  if (const auto* i = std::get_if<int64_t>(&v)) return "the number " + std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    return std::string("the number ") + buf;
  }
  if (std::holds_alternative<bool>(v)) return "a yes/no value";
  if (std::holds_alternative<DateTime>(v)) return "a date";
  // Reached only by the Null alternative, since every other alternative returned above.
  return "Null";
}

// A whole number for a tinyint/smallint/int/counter column: fractions round half to even,
// as Jet does.
int64_t ToWhole(const Value& v, const JetType& type, std::string_view column) {
  double d = 0;
  // An int64 is checked against the range exactly, with no trip through double. For example, 300
  // for a tinyint fails against 0..255.
  if (const auto* i = std::get_if<int64_t>(&v)) {
    const Range r = RangeOf(type.kind);
    if (*i < r.low || *i > r.high) Misfit(Describe(v), type, column);
    return *i;
  }
  if (const auto* b = std::get_if<bool>(&v)) {
    // True becomes -1, so a tinyint (low 0) refuses True but accepts False.
    d = *b ? -1 : 0;
  } else if (const auto* x = std::get_if<double>(&v)) {
    d = *x;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    bool whole = false;
    int64_t wv = 0;
    std::optional<double> n = TextAsNumber(*s, &whole, &wv);
    if (!n) Misfit(Describe(v), type, column);
    // A whole text goes back through the int64 path. For example, "300" for a tinyint fails
    // exactly like the number 300.
    if (whole) return ToWhole(Value(wv), type, column);
    d = *n;
  } else {
    // Dates and Null end here. ToStorage has already turned away Null and dates before calling.
    Misfit(Describe(v), type, column);
  }
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  d = std::nearbyint(d);  // default rounding mode: half to even
  const Range r = RangeOf(type.kind);
  // The upper bound is exclusive: 2^63 - 1 reads as 2^63 in a double, and a whole `d`
  // below `high + 1` converts without overflow.
  if (!(d >= static_cast<double>(r.low) && d < static_cast<double>(r.high) + 1.0)) {
    // The negated test also catches NaN, which fails every comparison. For an int column,
    // 2147483647.4 rounds to 2147483647 and passes, while 2147483647.6 rounds to 2147483648,
    // reaches high + 1, and fails.
    Misfit(Describe(v), type, column);
  }
  return static_cast<int64_t>(d);
}

double ToDouble(const Value& v, const JetType& type, std::string_view column) {
  double d = 0;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    d = static_cast<double>(*i);
  } else if (const auto* x = std::get_if<double>(&v)) {
    d = *x;
  } else if (const auto* b = std::get_if<bool>(&v)) {
    // True is -1 here too, matching the yes/no storage form.
    d = *b ? -1 : 0;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    bool whole = false;
    int64_t wv = 0;
    std::optional<double> n = TextAsNumber(*s, &whole, &wv);
    if (!n) Misfit(Describe(v), type, column);
    d = *n;
  } else {
    Misfit(Describe(v), type, column);
  }
  // A double from arithmetic can be infinite or NaN even though TextAsNumber never returns one.
  if (std::isnan(d) || std::isinf(d)) Misfit(Describe(v), type, column);
  if (type.kind == JetKind::kReal && std::fabs(d) > kRealMax) Misfit(Describe(v), type, column);
  if (type.kind == JetKind::kCurrency) {
    if (std::fabs(d) > kCurrencyMax) Misfit(Describe(v), type, column);
    // Rounds to four decimals: 2.71828 gives 27182.8, which rounds to 27183, giving 2.7183. The
    // bound is checked before scaling, so the product stays finite.
    d = std::nearbyint(d * 10000.0) / 10000.0;
  }
  return d;
}

std::string NumberText(double d) {
  char buf[64];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints "0.3", and 1e20 prints "1e+20".
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

// ---- Type names ----

std::string JetType::Canonical() const {
  // These names appear in Misfit messages and in the CHECK constraint names that ColumnSql builds.
  switch (kind) {
    case JetKind::kText:
      return "varchar(" + std::to_string(size) + ")";
    case JetKind::kMemo:
      return "memo";
    case JetKind::kTinyInt:
      return "tinyint";
    case JetKind::kSmallInt:
      return "smallint";
    case JetKind::kInt:
      return "int";
    case JetKind::kFloat:
      return "float";
    case JetKind::kReal:
      return "real";
    case JetKind::kBit:
      return "bit";
    case JetKind::kDateTime:
      return "datetime";
    case JetKind::kCurrency:
      return "currency";
    case JetKind::kCounter:
      return "counter";
  }
  // Reached only for a kind value outside the enumerators.
  return "memo";
}

namespace {

// Base words of every type, mapped to the kind; text kinds take a size.
bool KindOfWord(const std::string& w, JetKind* kind) {
  // The match is exact and case-sensitive, so callers pass the word already lowercased. The search
  // is a linear scan over a few dozen entries.
  struct Entry {
    const char* word;
    JetKind kind;
  };
  static constexpr Entry kEntries[] = {
      {"varchar", JetKind::kText},      {"text", JetKind::kText},
      {"char", JetKind::kText},         {"nvarchar", JetKind::kText},
      {"nchar", JetKind::kText},        {"string", JetKind::kText},
      {"alphanumeric", JetKind::kText}, {"memo", JetKind::kMemo},
      {"longtext", JetKind::kMemo},     {"longchar", JetKind::kMemo},
      {"note", JetKind::kMemo},         {"ntext", JetKind::kMemo},
      {"tinyint", JetKind::kTinyInt},   {"byte", JetKind::kTinyInt},
      {"integer1", JetKind::kTinyInt},  {"smallint", JetKind::kSmallInt},
      {"short", JetKind::kSmallInt},    {"integer2", JetKind::kSmallInt},
      {"int", JetKind::kInt},           {"integer", JetKind::kInt},
      {"long", JetKind::kInt},          {"integer4", JetKind::kInt},
      {"float", JetKind::kFloat},       {"double", JetKind::kFloat},
      {"float8", JetKind::kFloat},      {"ieeedouble", JetKind::kFloat},
      {"number", JetKind::kFloat},      {"real", JetKind::kReal},
      {"single", JetKind::kReal},       {"float4", JetKind::kReal},
      {"ieeesingle", JetKind::kReal},   {"bit", JetKind::kBit},
      {"logical", JetKind::kBit},       {"logical1", JetKind::kBit},
      {"yesno", JetKind::kBit},         {"boolean", JetKind::kBit},
      {"datetime", JetKind::kDateTime}, {"date", JetKind::kDateTime},
      {"time", JetKind::kDateTime},     {"timestamp", JetKind::kDateTime},
      {"currency", JetKind::kCurrency}, {"money", JetKind::kCurrency},
      {"counter", JetKind::kCounter},   {"autoincrement", JetKind::kCounter},
  };
  for (const Entry& e : kEntries) {
    if (w == e.word) {
      *kind = e.kind;
      return true;
    }
  }
  return false;
}

}  // namespace

// `args` are the numbers in the type's parentheses. On success, `declared` holds the text written
// into CREATE TABLE.
JetType TypeFromDefinition(std::string_view word, const std::vector<int64_t>& args) {
  JetType type;
  const std::string w = base::AsciiLower(word);
  if (!KindOfWord(w, &type.kind)) throw Error("unknown column type '" + std::string(word) + "'");
  switch (type.kind) {
    case JetKind::kText:
      if (args.size() > 1) throw Error("a text type takes one size: '" + std::string(word) + "'");
      // With no size, a text type gets 255. For example, "text" becomes size 255 with declared
      // "text(255)".
      type.size = args.empty() ? 255 : args[0];
      if (type.size < 1 || type.size > 255) {
        throw Error("text size " + std::to_string(type.size) + " is outside 1 to 255");
      }
      // A spelling without "char" or "text" (string, alphanumeric) would not give the
      // column text affinity in SQLite; those are declared as varchar.
      type.declared = (w.find("char") != std::string::npos || w.find("text") != std::string::npos
                           ? std::string(word)
                           : std::string("varchar")) +
                      "(" + std::to_string(type.size) + ")";
      return type;
    case JetKind::kCounter:
      // Takes either no numbers or a seed with step 1. "counter(100,1)" passes and "counter(1,2)"
      // fails; the seed itself is not used here.
      if (!args.empty() && (args.size() != 2 || args[1] != 1)) {
        throw Error("a counter takes a seed and a step of 1: '" + std::string(word) + "'");
      }
      // TypeFromDeclared reads "INTEGER" back as a counter when the column is AUTOINCREMENT.
      type.declared = "INTEGER";
      return type;
    case JetKind::kMemo:
      if (!args.empty()) throw Error("type '" + std::string(word) + "' takes no size");
      // "memo" would give the column numeric affinity in SQLite, which turns texts such as
      // "00123" into numbers; "longtext" is the same Jet type with text affinity.
      type.declared = "longtext";
      return type;
    default:
      if (!args.empty()) throw Error("type '" + std::string(word) + "' takes no size");
      type.declared = std::string(word);
      if (type.kind == JetKind::kInt && w == "integer") {
        // "integer" beside PRIMARY KEY would make SQLite alias the rowid, which Jet's long
        // integer is not.
        type.declared = "int";
      }
      return type;
  }
}

JetType TypeFromDeclared(std::string_view declared, bool autoincrement) {
  // This reverses ColumnSql's declared text. Only a bare "integer" with AUTOINCREMENT means a
  // counter; without it, "integer" falls through to a long integer.
  const std::string d = base::AsciiLower(declared);
  if (d == "integer" && autoincrement) {
    JetType type;
    type.kind = JetKind::kCounter;
    type.declared = std::string(declared);
    return type;
  }
  const size_t paren = d.find('(');
  std::vector<int64_t> args;
  std::string word = d.substr(0, paren);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  if (paren != std::string::npos) {
    // Only the first number after "(" is read. For example, "VARCHAR (50)" gives word "varchar"
    // (trailing blanks dropped) and args {50}.
    args.push_back(std::strtoll(d.c_str() + paren + 1, nullptr, 10));
  }
  JetType type = TypeFromDefinition(word, args);
  // The stored spelling replaces the one TypeFromDefinition built, so the type keeps naming the
  // existing column's declaration.
  type.declared = std::string(declared);
  return type;
}

// ---- The SQLite column definition ----

std::string ColumnSql(std::string_view name, const JetType& type, bool primary_key,
                      bool autoincrement, bool not_null, std::string_view default_sql) {
  // Clauses are added in order: type, key, NOT NULL, collation, default, then one named check.
  const std::string q = QuoteName(name);
  std::string sql = q + " " + type.declared;
  if (primary_key) {
    sql += " PRIMARY KEY";
    if (autoincrement) sql += " AUTOINCREMENT";
  }
  if (not_null) sql += " NOT NULL";
  // NOCASE makes comparisons and indexes on text columns ignore ASCII case.
  if (type.IsText()) sql += " COLLATE NOCASE";
  if (!default_sql.empty()) sql += " DEFAULT " + std::string(default_sql);
  // The check's name carries the column and the type, for example "Qty must fit tinyint", so
  // SQLite's constraint error names both.
  const std::string check_name = QuoteName(std::string(name) + " must fit " + type.Canonical());
  switch (type.kind) {
    case JetKind::kText:
      // SQLite's length() counts characters for a text, which matches CharCount in ToStorage.
      sql += " CONSTRAINT " + check_name + " CHECK(length(" + q +
             ")<=" + std::to_string(type.size) + ")";
      break;
    case JetKind::kTinyInt:
    case JetKind::kSmallInt:
    case JetKind::kInt: {
      const Range r = RangeOf(type.kind);
      // A Null makes BETWEEN yield Null, which a CHECK accepts; the typeof test refuses reals and
      // texts even when they lie in range.
      sql += " CONSTRAINT " + check_name + " CHECK(typeof(" + q + ") IN ('integer','null') AND " +
             q + " BETWEEN " + std::to_string(r.low) + " AND " + std::to_string(r.high) + ")";
      break;
    }
    case JetKind::kBit:
      sql += " CONSTRAINT " + check_name + " CHECK(" + q + " IN (0,-1))";
      break;
    case JetKind::kDateTime:
      sql += " CONSTRAINT " + check_name + " CHECK(typeof(" + q + ") IN ('text','null'))";
      break;
    // Memo, float, real, currency and counter columns get no check.
    default:
      break;
  }
  return sql;
}

// ---- Value conversion ----

Value ToStorage(const Value& value, const JetType& type, std::string_view column) {
  // Null stays Null in every kind except yes/no, where it becomes 0 (False).
  if (IsNull(value)) return type.kind == JetKind::kBit ? Value(int64_t{0}) : value;
  const auto* text = std::get_if<std::string>(&value);
  switch (type.kind) {
    case JetKind::kText:
    case JetKind::kMemo: {
      std::string out;
      if (text) {
        out = *text;
      } else if (const auto* i = std::get_if<int64_t>(&value)) {
        out = std::to_string(*i);
      } else if (const auto* d = std::get_if<double>(&value)) {
        out = NumberText(*d);
      } else if (const auto* b = std::get_if<bool>(&value)) {
        // Yes/no values become "True" or "False", and dates become their ISO text.
        out = *b ? "True" : "False";
      } else if (const auto* dt = std::get_if<DateTime>(&value)) {
        out = IsoText(*dt);
      }
      // The limit counts characters, not bytes: "café" is 5 bytes but counts 4.
      if (type.kind == JetKind::kText && CharCount(out) > type.size) {
        Misfit(Describe(Value(out)), type, column);
      }
      return out;
    }
    case JetKind::kTinyInt:
    case JetKind::kSmallInt:
    case JetKind::kInt:
    case JetKind::kCounter:
      // An all-blank text stores Null rather than failing. Dates are refused before the number
      // conversion.
      if (text && base::Trim(*text, kTextBlanks).empty()) return Value{};
      if (std::holds_alternative<DateTime>(value)) Misfit(Describe(value), type, column);
      return ToWhole(value, type, column);
    case JetKind::kFloat:
    case JetKind::kReal:
    case JetKind::kCurrency:
      if (text && base::Trim(*text, kTextBlanks).empty()) return Value{};
      if (std::holds_alternative<DateTime>(value)) Misfit(Describe(value), type, column);
      return ToDouble(value, type, column);
    case JetKind::kBit: {
      if (const auto* b = std::get_if<bool>(&value)) return int64_t{*b ? -1 : 0};
      // Any nonzero number becomes -1. For example, 2 or 0.5 stores True.
      if (const auto* i = std::get_if<int64_t>(&value)) return int64_t{*i != 0 ? -1 : 0};
      if (const auto* d = std::get_if<double>(&value)) return int64_t{*d != 0 ? -1 : 0};
      if (text) {
        const std::string t = base::AsciiLower(base::Trim(*text, kTextBlanks));
        if (t.empty()) return int64_t{0};
        // The words are matched after lowercasing and trimming, so " YES " is True. A numeric text
        // such as "0" is False and "3" is True; any other text misfits.
        if (t == "true" || t == "yes" || t == "on") return int64_t{-1};
        if (t == "false" || t == "no" || t == "off") return int64_t{0};
        bool whole = false;
        int64_t wv = 0;
        std::optional<double> n = TextAsNumber(t, &whole, &wv);
        if (n) return int64_t{*n != 0 ? -1 : 0};
      }
      // Misfit never returns, so control does not fall into the date case.
      Misfit(Describe(value), type, column);
    }
    case JetKind::kDateTime: {
      if (const auto* dt = std::get_if<DateTime>(&value)) {
        if (!ValidDate(*dt)) Misfit(Describe(value), type, column);
        return IsoText(*dt);
      }
      if (text) {
        const std::string t(base::Trim(*text, kTextBlanks));
        // A blank text stores Null; any other text must parse as a date, and is stored as its ISO
        // text.
        if (t.empty()) return Value{};
        std::optional<DateTime> dt = ParseDate(t);
        if (!dt) Misfit(Describe(value), type, column);
        return IsoText(*dt);
      }
      // A number is a day count from 1899-12-30, its fraction the time of day. The count
      // is bounded before the calendar arithmetic, and the date must lie in 100 to 9999.
      double serial = 0;
      if (const auto* i = std::get_if<int64_t>(&value)) {
        serial = static_cast<double>(*i);
      } else if (const auto* d = std::get_if<double>(&value)) {
        serial = *d;
      } else {
        Misfit(Describe(value), type, column);
      }
      // The negated test also refuses NaN. Three million days bounds the serial before
      // DateFromSerial runs, and ValidDate then checks the resulting calendar date.
      if (!(std::fabs(serial) <= 3e6)) Misfit(Describe(value), type, column);
      const DateTime dt = DateFromSerial(serial);
      if (!ValidDate(dt)) Misfit(Describe(value), type, column);
      return IsoText(dt);
    }
  }
  // Reached only for a kind outside the enumerators; the value passes through unchanged.
  return value;
}

Value FromStorage(Value stored, const JetType& type) {
  if (type.kind == JetKind::kBit) {
    // The stored -1/0 reads back as true or false, and any nonzero number counts as true.
    if (IsNull(stored)) return false;  // a row stored before the column had its default
    if (const auto* i = std::get_if<int64_t>(&stored)) return *i != 0;
    if (const auto* d = std::get_if<double>(&stored)) return *d != 0;
  } else if (type.kind == JetKind::kDateTime) {
    if (const auto* s = std::get_if<std::string>(&stored)) {
      // A text that does not parse as a date is returned as stored.
      if (std::optional<DateTime> dt = ParseDate(*s)) return *dt;
    }
  } else if (type.kind == JetKind::kFloat || type.kind == JetKind::kReal ||
             type.kind == JetKind::kCurrency) {
    // An integer stored in a float, real or currency column reads back as a double.
    if (const auto* i = std::get_if<int64_t>(&stored)) return static_cast<double>(*i);
  }
  return stored;
}

int64_t CharCount(std::string_view text) {
  int64_t n = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For example, "é"
    // (C3 A9) counts 1. The text is not checked for valid UTF-8.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace engine
