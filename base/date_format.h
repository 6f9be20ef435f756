// The one formatter of dates, shared by the two date format languages of the system: the
// patterns of a statement's format() function and the regional formats of the user's
// settings. Both write a date token by token (years, months, days, hours, minutes,
// seconds, names of months and weekdays, quoted text); they differ in a few rules, which
// DateFormatRules names one by one, and StatementDateRules and RegionalDateRules set.
#ifndef VANDREL_BASE_DATE_FORMAT_H_
#define VANDREL_BASE_DATE_FORMAT_H_

#include <string>
#include <string_view>

#include "base/value.h"

namespace base {

struct DateFormatRules {
  // A run of one letter in either case is one token ("yYyy" is a four-digit year); when
  // false a token is a run of one and the same character ("Yy" is two two-digit years).
  bool runs_ignore_case = false;
  // What "/" and ":" write: the date and the time separator.
  char date_separator = '/';
  char time_separator = ':';
  // "\x" writes x.
  bool backslash_escapes = false;
  // "AM/PM" and "am/pm" write the half of the day in that case, and any such part in the
  // pattern makes the hours count 1 to 12.
  bool am_pm = false;
  // Which "m" is minutes rather than the month. Always one or two m right after an hour;
  // with this rule only a lower-case m, and also one right before seconds (blanks and
  // colons between), while a capital M is always the month.
  bool lower_m_before_seconds_is_minutes = false;
  // Whether a character written as it is (other than a blank or a colon; a date separator
  // included) ends the hour that makes a following "m" minutes.
  bool literals_end_hour = false;
  // "z" and "zzz" write milliseconds (always 0: the values carry whole seconds); otherwise
  // z is written as it is.
  bool milliseconds = false;
  // Five d or more write the whole date in this pattern (inside it, five d or more
  // write nothing); when false, four d or more write the weekday's name.
  bool five_d_is_short_date = false;
  std::string_view short_date_pattern;
};

// The patterns of a statement's format(): yyyy yy m mm mmm mmmm d dd ddd dddd h hh H HH
// n nn M MM (month) s ss AM/PM am/pm, "quoted" and 'quoted' text and \x escapes; a
// lower-case m after an hour or before seconds is minutes; every other character is
// written as it is.
constexpr DateFormatRules StatementDateRules() {
  DateFormatRules rules;
  rules.backslash_escapes = true;
  rules.am_pm = true;
  rules.lower_m_before_seconds_is_minutes = true;
  rules.literals_end_hour = true;
  return rules;
}

// The regional formats: y yy yyyy, M MM MMM MMMM, d dd ddd dddd, ddddd (the short date pattern),
// h/H hh/HH, n nn, m mm (minutes after an hour), s ss, z zzz, "/" (the date separator),
// ":" (the time separator), 'quoted' and "quoted" text; letters in either case.
// REQUIRES: `short_date` outlives the rules.
constexpr DateFormatRules RegionalDateRules(char date_separator, char time_separator,
                                            std::string_view short_date) {
  DateFormatRules rules;
  rules.runs_ignore_case = true;
  rules.date_separator = date_separator;
  rules.time_separator = time_separator;
  rules.milliseconds = true;
  rules.five_d_is_short_date = true;
  rules.short_date_pattern = short_date;
  return rules;
}

// Writes `date` as `pattern` asks, under `rules`, at the end of `out`. A date out of the
// calendar (a month of 13, say) still writes: its names are empty.
void AppendFormattedDate(std::string& out, const DateTime& date, std::string_view pattern,
                         const DateFormatRules& rules);

inline std::string FormatDate(const DateTime& date, std::string_view pattern,
                              const DateFormatRules& rules) {
  std::string out;
  AppendFormattedDate(out, date, pattern, rules);
  return out;
}

}  // namespace base

#endif  // VANDREL_BASE_DATE_FORMAT_H_
