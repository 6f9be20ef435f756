// Values as every layer holds them: what a select returns, what a parameter or a posted
// field carries, a date read from a text. The engine keeps its own storage form; its
// callers only see these.
#ifndef VANDREL_BASE_VALUE_H_
#define VANDREL_BASE_VALUE_H_

#include <cstdint>
#include <string>
#include <variant>

namespace base {

// A calendar date and time of day, second precision, no time zone.
struct DateTime {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool IsMidnight() const { return hour == 0 && minute == 0 && second == 0; }
  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// The empty alternative is Null. Booleans are their own kind so that a Bit column reads
// back as "True"/"False"; in expressions the engine treats True as -1.
using Value = std::variant<std::monostate, int64_t, double, std::string, bool, DateTime>;

inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace base

#endif  // VANDREL_BASE_VALUE_H_
