// The process's date and time format settings and the conversions that use them.
//
// The file is divided into three parts: the process-wide settings themselves, the
// text-to-date conversion (StrToDateTime) and the formatting of dates (FormatDateTime,
// DateTimeToStr), which is the shared formatter's with the regional rules.
#include "platform/format_settings.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "base/calendar.h"
#include "base/date_format.h"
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
  return base::FormatDate(value, pattern,
                          base::RegionalDateRules(settings.date_separator, settings.time_separator,
                                                  settings.short_date_format));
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
