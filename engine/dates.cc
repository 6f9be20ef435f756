// Dates of the dialect (see dates.h).
#include "engine/dates.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/calendar.h"
#include "base/date_format.h"
#include "base/strings.h"

namespace engine {
namespace {

// Blanks around a date in a text, line breaks included.
constexpr std::string_view kTextBlanks = " \t\r\n";

}  // namespace

// Splits the serial into whole days by floor and the fraction into seconds rounded to the nearest.
// A negative serial still gets a forward time of day: -0.25 gives whole_days -1 and 0.75 of a day,
// 64800 s, so 1899-12-29 18:00:00.
DateTime DateFromSerial(double serial) {
  const double whole_days = std::floor(serial);
  int64_t seconds = std::llround((serial - whole_days) * 86400.0);
  int64_t days = static_cast<int64_t>(whole_days);
  // Rounding can reach a full day when the fraction is within half a second of midnight: 0.999999
  // rounds to 86400 s, which carries to day 1 at 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  // Civil-from-days (Howard Hinnant's algorithm), counting from 1970-01-01.
  int64_t z = days - 25569 + 719468;  // 1899-12-30 is 25569 days before 1970-01-01
  // Days are counted in 400-year eras of 146097 days from 0000-03-01; the shift makes the division
  // round down for a negative z.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are indexed from March (mp 0 is March), so leap days fall last. Serial 25569 gives z
  // 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, d 1, m 1, and y becomes 1970: 1970-01-01.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  if (m <= 2) ++y;
  DateTime dt;
  dt.year = static_cast<int>(y);
  dt.month = static_cast<int>(m);
  dt.day = static_cast<int>(d);
  dt.hour = static_cast<int>(seconds / 3600);
  dt.minute = static_cast<int>(seconds / 60 % 60);
  dt.second = static_cast<int>(seconds % 60);
  return dt;
}

namespace {

// Reads an unsigned decimal field of 1 to `max_digits` digits at `*i`.
bool ReadField(std::string_view s, size_t* i, int max_digits, int* out) {
  size_t j = *i;
  int v = 0;
  // Takes at most max_digits digits, so with 4 "12345" reads 1234 and leaves the 5. No sign is
  // read.
  while (j < s.size() && j - *i < static_cast<size_t>(max_digits) && s[j] >= '0' && s[j] <= '9') {
    v = v * 10 + (s[j] - '0');
    ++j;
  }
  if (j == *i) return false;
  *out = v;
  *i = j;
  return true;
}

bool ReadTime(std::string_view s, size_t* i, DateTime* dt) {
  // The seconds are optional; when they are absent dt->second keeps what the caller put there, so
  // callers zero it first.
  if (!ReadField(s, i, 2, &dt->hour)) return false;
  if (*i >= s.size() || s[*i] != ':') return false;
  ++*i;
  if (!ReadField(s, i, 2, &dt->minute)) return false;
  if (*i < s.size() && s[*i] == ':') {
    ++*i;
    if (!ReadField(s, i, 2, &dt->second)) return false;
  }
  return true;
}

}  // namespace

bool ValidDate(const DateTime& d) {
  // DaysInMonth makes 29 February valid only in a leap year.
  return d.year >= 100 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= base::DaysInMonth(d.year, d.month) && d.hour >= 0 && d.hour <= 23 &&
         d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59;
}

std::optional<DateTime> ParseDate(std::string_view text) {
  const std::string s(base::Trim(text, kTextBlanks));
  DateTime dt;
  size_t i = 0;
  int a = 0, b = 0, c = 0;
  if (!ReadField(s, &i, 4, &a)) return std::nullopt;
  // A colon after the first field means a time alone. Parsing restarts at the start, and the date
  // fields keep dt's initial values.
  if (i < s.size() && s[i] == ':') {  // a time alone
    i = 0;
    dt.hour = dt.minute = dt.second = 0;
    if (!ReadTime(s, &i, &dt) || i != s.size() || !ValidDate(dt)) return std::nullopt;
    return dt;
  }
  // Parsing started at 0, so i is the first field's digit count; exactly four digits means year
  // first.
  const size_t first_len = i;
  if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
  const char sep = s[i++];
  if (!ReadField(s, &i, 2, &b)) return std::nullopt;
  // Both separators must match, so "2024-01/05" fails.
  if (i >= s.size() || s[i] != sep) return std::nullopt;
  ++i;
  if (!ReadField(s, &i, 4, &c)) return std::nullopt;
  // A year-first date takes either separator. A shorter first field is read as M/d/yyyy only with
  // '/', so "05-01-2024" fails, and "1/2/24" fails later because its year is below 100.
  if (first_len == 4) {
    dt.year = a;
    dt.month = b;
    dt.day = c;
  } else if (sep == '/') {
    dt.month = a;
    dt.day = b;
    dt.year = c;
  } else {
    return std::nullopt;
  }
  dt.hour = dt.minute = dt.second = 0;
  if (i < s.size()) {
    if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    if (!ReadTime(s, &i, &dt)) return std::nullopt;
  }
  if (i != s.size() || !ValidDate(dt)) return std::nullopt;
  return dt;
}

std::string IsoText(const DateTime& d) {
  char buf[32];
  // Fixed-width, zero-padded fields make the text sort as the dates do for years 100 to 9999.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

std::string FormatDate(const DateTime& date, std::string_view pattern) {
  return base::FormatDate(date, pattern, base::StatementDateRules());
}

}  // namespace engine
