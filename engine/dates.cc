// Dates of the dialect (see dates.h).
#include "engine/dates.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/calendar.h"
#include "base/strings.h"

namespace engine {
namespace {

// Blanks around a date in a text, line breaks included.
constexpr std::string_view kTextBlanks = " \t\r\n";

}  // namespace

DateTime DateFromSerial(double serial) {
  const double whole_days = std::floor(serial);
  int64_t seconds = std::llround((serial - whole_days) * 86400.0);
  int64_t days = static_cast<int64_t>(whole_days);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  // Civil-from-days (Howard Hinnant's algorithm), counting from 1970-01-01.
  int64_t z = days - 25569 + 719468;  // 1899-12-30 is 25569 days before 1970-01-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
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
  if (i < s.size() && s[i] == ':') {  // a time alone
    i = 0;
    dt.hour = dt.minute = dt.second = 0;
    if (!ReadTime(s, &i, &dt) || i != s.size() || !ValidDate(dt)) return std::nullopt;
    return dt;
  }
  const size_t first_len = i;
  if (i >= s.size() || (s[i] != '-' && s[i] != '/')) return std::nullopt;
  const char sep = s[i++];
  if (!ReadField(s, &i, 2, &b)) return std::nullopt;
  if (i >= s.size() || s[i] != sep) return std::nullopt;
  ++i;
  if (!ReadField(s, &i, 4, &c)) return std::nullopt;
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
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

std::string FormatDate(const DateTime& d, std::string_view p) {
  const int weekday = base::DayOfWeek(d.year, d.month, d.day);
  auto two = [](int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return std::string(buf);
  };
  std::string out;
  bool after_hour = false;  // an m or mm right after an hour is minutes
  // With an AM/PM part the hour counts 1 to 12.
  const bool twelve =
      p.find("AM/PM") != std::string_view::npos || p.find("am/pm") != std::string_view::npos;
  const int hour = twelve ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t run = 1;
    while (i + run < p.size() && p[i + run] == c) ++run;
    if (c == '"' || c == '\'') {
      const size_t end = p.find(c, i + 1);
      const size_t stop = end == std::string_view::npos ? p.size() : end;
      out.append(p.substr(i + 1, stop - i - 1));
      i = stop == p.size() ? stop : stop + 1;
      continue;
    }
    if (c == '\\' && i + 1 < p.size()) {
      out.push_back(p[i + 1]);
      i += 2;
      continue;
    }
    if ((lc == 'a') && (p.substr(i, 5) == "AM/PM" || p.substr(i, 5) == "am/pm")) {
      const bool upper = p[i] == 'A';
      out += d.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    switch (lc) {
      case 'y':
        if (run >= 3) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "%04d", d.year);
          out += buf;
        } else {
          out += two(d.year % 100);
        }
        after_hour = false;
        break;
      case 'd':
        if (run == 1) {
          out += std::to_string(d.day);
        } else if (run == 2) {
          out += two(d.day);
        } else if (run == 3) {
          out += base::DayName(weekday).substr(0, 3);
        } else {
          out += base::DayName(weekday);
        }
        after_hour = false;
        break;
      case 'h':
        out += run >= 2 ? two(hour) : std::to_string(hour);
        after_hour = true;
        i += run;
        continue;
      case 'n':
        out += run >= 2 ? two(d.minute) : std::to_string(d.minute);
        after_hour = false;
        break;
      case 's':
        out += run >= 2 ? two(d.second) : std::to_string(d.second);
        after_hour = false;
        break;
      case 'm': {
        // Minutes when it follows an hour or precedes seconds (skipping separators), else
        // the month. Capital M is always the month.
        bool minutes = false;
        if (c == 'm' && run <= 2) {
          size_t k = i + run;
          while (k < p.size() && (p[k] == ':' || p[k] == ' ')) ++k;
          minutes = after_hour || (k < p.size() && (p[k] == 's' || p[k] == 'S'));
        }
        if (minutes) {
          out += run >= 2 ? two(d.minute) : std::to_string(d.minute);
        } else if (run == 1) {
          out += std::to_string(d.month);
        } else if (run == 2) {
          out += two(d.month);
        } else if (run == 3) {
          out += base::MonthName(d.month).substr(0, 3);
        } else {
          out += base::MonthName(d.month);
        }
        after_hour = false;
        break;
      }
      default:
        out.append(run, c);
        if (c != ':' && c != ' ') after_hour = false;
        break;
    }
    i += run;
  }
  return out;
}

}  // namespace engine
