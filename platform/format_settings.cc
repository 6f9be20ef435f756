// The process's date and time format settings and the conversions that use them.
//
// The file is divided into three parts: the process-wide settings themselves, the
// formatter of the date format language (FormatDateTime, DateTimeToStr) and the
// text-to-date conversion (StrToDateTime).
#include "platform/format_settings.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/exception.h"

namespace platform {

FormatSettings& ProcessFormats() {
  static FormatSettings settings;
  return settings;
}

bool& UpdateFormatSettings() {
  static bool update = true;
  return update;
}

namespace {

constexpr const char* kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonthNames[12] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
constexpr const char* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday; -1 for a month out of range, which has no weekday. Sakamoto's method for
// the proleptic Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
  static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return -1;
  if (month < 3) year -= 1;
  int w = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  return w < 0 ? w + 7 : w;
}

void AppendNumber(std::string& out, int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out += buffer;
}

// A month or weekday name; the value is kept in range so that a damaged date still formats.
const char* Name(const char* const* names, int count, int index) {
  if (index < 0 || index >= count) return "";
  return names[index];
}

void FormatInto(std::string& out, std::string_view pattern, const engine::DateTime& v,
                const FormatSettings& settings, int depth) {
  // Whether the last date-time token was an hour: an "m" right after it means minutes.
  bool after_hour = false;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < pattern.size() &&
           std::tolower(static_cast<unsigned char>(pattern[i + run])) == lower &&
           std::isalpha(static_cast<unsigned char>(c))) {
      ++run;
    }
    switch (lower) {
      case 'y':
        if (run <= 2) {
          AppendNumber(out, ((v.year % 100) + 100) % 100, 2);
        } else {
          AppendNumber(out, v.year, 4);
        }
        after_hour = false;
        break;
      case 'm':
        if (after_hour && run <= 2) {
          AppendNumber(out, v.minute, run == 1 ? 1 : 2);
        } else if (run == 1 || run == 2) {
          AppendNumber(out, v.month, static_cast<int>(run));
        } else if (run == 3) {
          out += Name(kShortMonthNames, 12, v.month - 1);
        } else {
          out += Name(kLongMonthNames, 12, v.month - 1);
        }
        after_hour = false;
        break;
      case 'd':
        if (run <= 2) {
          AppendNumber(out, v.day, static_cast<int>(run));
        } else if (run == 3) {
          out += Name(kShortDayNames, 7, DayOfWeek(v.year, v.month, v.day));
        } else if (run == 4) {
          out += Name(kLongDayNames, 7, DayOfWeek(v.year, v.month, v.day));
        } else if (depth == 0) {
          // "ddddd" is the whole short date.
          FormatInto(out, settings.short_date_format, v, settings, depth + 1);
        }
        after_hour = false;
        break;
      case 'h':
        AppendNumber(out, v.hour, run == 1 ? 1 : 2);
        after_hour = true;
        break;
      case 'n':
        AppendNumber(out, v.minute, run == 1 ? 1 : 2);
        after_hour = false;
        break;
      case 's':
        AppendNumber(out, v.second, run == 1 ? 1 : 2);
        after_hour = false;
        break;
      case 'z':
        // Milliseconds: the values carry whole seconds.
        AppendNumber(out, 0, run >= 3 ? 3 : 1);
        after_hour = false;
        break;
      case '/':
        out += settings.date_separator;
        break;
      case ':':
        out += settings.time_separator;
        break;
      case '\'':
      case '"': {
        size_t end = pattern.find(c, i + 1);
        if (end == std::string_view::npos) end = pattern.size();
        out.append(pattern.substr(i + 1, end - i - 1));
        i = end < pattern.size() ? end + 1 : end;
        continue;
      }
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    i += run;
  }
}

// Reads a run of at most four digits at `pos`; nullopt when there is none.
std::optional<int> ScanNumber(std::string_view text, size_t& pos, int* digits) {
  size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < 4 &&
         std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  // A fifth digit makes the number too long for any date part.
  if (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    return std::nullopt;
  }
  *digits = static_cast<int>(pos - start);
  return value;
}

void SkipBlanks(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// The order of the date parts as the short date format writes them: "YMD", "MDY" or "DMY".
std::string DateOrder(const std::string& format) {
  for (char c : format) {
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == 'y') return "YMD";
    if (lower == 'm') return "MDY";
    if (lower == 'd') return "DMY";
  }
  return "MDY";
}

// A year written with one or two digits lies within 50 years either side of 2000.
int ExpandYear(int year, int digits) {
  if (digits > 2) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

[[noreturn]] void ThrowConvert(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid date and time");
}

}  // namespace

std::string FormatDateTime(const std::string& pattern, const engine::DateTime& value,
                           const FormatSettings& settings) {
  std::string out;
  FormatInto(out, pattern, value, settings, 0);
  return out;
}

std::string DateTimeToStr(const engine::DateTime& value, const FormatSettings& settings) {
  std::string out = FormatDateTime(settings.short_date_format, value, settings);
  if (!value.IsMidnight()) {
    out += ' ';
    out += FormatDateTime(settings.long_time_format, value, settings);
  }
  return out;
}

engine::DateTime StrToDateTime(const std::string& text, const FormatSettings& settings) {
  std::string_view s = text;
  size_t pos = 0;
  SkipBlanks(s, pos);

  int parts[3];
  int digits[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (pos >= s.size() || s[pos] != settings.date_separator) ThrowConvert(text);
      ++pos;
    }
    std::optional<int> n = ScanNumber(s, pos, &digits[k]);
    if (!n) ThrowConvert(text);
    parts[k] = *n;
  }

  engine::DateTime result;
  const std::string order = DateOrder(settings.short_date_format);
  for (int k = 0; k < 3; ++k) {
    switch (order[k]) {
      case 'Y':
        result.year = ExpandYear(parts[k], digits[k]);
        break;
      case 'M':
        result.month = parts[k];
        break;
      default:
        result.day = parts[k];
        break;
    }
  }
  if (result.year < 1 || result.month < 1 || result.month > 12 || result.day < 1 ||
      result.day > DaysInMonth(result.year, result.month)) {
    ThrowConvert(text);
  }

  size_t before_blanks = pos;
  SkipBlanks(s, pos);
  if (pos < s.size()) {
    if (pos == before_blanks) ThrowConvert(text);  // the time must follow after a blank
    int time[3] = {0, 0, 0};
    int count = 0;
    for (; count < 3; ++count) {
      if (count > 0) {
        if (pos >= s.size() || s[pos] != settings.time_separator) break;
        ++pos;
      }
      int unused = 0;
      std::optional<int> n = ScanNumber(s, pos, &unused);
      if (!n || unused > 2) ThrowConvert(text);
      time[count] = *n;
    }
    if (count < 2) ThrowConvert(text);  // an hour alone is not a time of day
    if (time[0] > 23 || time[1] > 59 || time[2] > 59) ThrowConvert(text);
    result.hour = time[0];
    result.minute = time[1];
    result.second = time[2];
    SkipBlanks(s, pos);
    if (pos < s.size()) ThrowConvert(text);
  }
  return result;
}

}  // namespace platform
