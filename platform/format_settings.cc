// The process's date and time format settings and the conversions that use them.
//
// The file is divided into three parts: the process-wide settings themselves, the
// formatter of the date format language (FormatDateTime, DateTimeToStr) and the
// text-to-date conversion (StrToDateTime).
#include "platform/format_settings.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/calendar.h"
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

// `value` in decimal, zeros after the sign filling it out to `width` characters.
void AppendNumber(std::string& out, int value, int width) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<size_t>(end - digits));
  const size_t length = text.size();
  if (value < 0) {
    out += '-';
    text.remove_prefix(1);
  }
  if (width > 0 && length < static_cast<size_t>(width)) {
    out.append(static_cast<size_t>(width) - length, '0');
  }
  out += text;
}

// The first three letters of a month or weekday name (empty for an index out of range, so
// that a damaged date still formats).
std::string_view Short(std::string_view name) { return name.substr(0, 3); }

void FormatInto(std::string& out, std::string_view pattern, const base::DateTime& v,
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
          out += Short(base::MonthName(v.month));
        } else {
          out += base::MonthName(v.month);
        }
        after_hour = false;
        break;
      case 'd':
        if (run <= 2) {
          AppendNumber(out, v.day, static_cast<int>(run));
        } else if (run == 3) {
          out += Short(base::DayName(base::DayOfWeek(v.year, v.month, v.day)));
        } else if (run == 4) {
          out += base::DayName(base::DayOfWeek(v.year, v.month, v.day));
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

std::string FormatDateTime(const std::string& pattern, const base::DateTime& value,
                           const FormatSettings& settings) {
  std::string out;
  FormatInto(out, pattern, value, settings, 0);
  return out;
}

std::string DateTimeToStr(const base::DateTime& value, const FormatSettings& settings) {
  std::string out = FormatDateTime(settings.short_date_format, value, settings);
  if (!value.IsMidnight()) {
    out += ' ';
    out += FormatDateTime(settings.long_time_format, value, settings);
  }
  return out;
}

base::DateTime StrToDateTime(const std::string& text, const FormatSettings& settings) {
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

  base::DateTime result;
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
      result.day > base::DaysInMonth(result.year, result.month)) {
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
