// The calendar every layer's dates share (the engine's stored dates, the platform's date
// formats): the proleptic Gregorian calendar's month lengths and weekdays, and the English names of
// the months and weekdays (a short name is the first three letters of the long one).
#ifndef VANDREL_BASE_CALENDAR_H_
#define VANDREL_BASE_CALENDAR_H_

#include <array>
#include <string_view>

namespace base {

inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of `month` (1 to 12) of `year`; 0 for a month out of range.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The weekday of a date, 0 for Sunday to 6 for Saturday; -1 for a month out of range,
// which has no weekday. Sakamoto's method.
constexpr int DayOfWeek(int year, int month, int day) {
  constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return -1;
  if (month < 3) year -= 1;
  const int w = (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
  return w < 0 ? w + 7 : w;
}

// The long name of `month` (1 to 12), of weekday `weekday` (0 = Sunday); empty out of range.
constexpr std::string_view MonthName(int month) {
  return month >= 1 && month <= 12 ? kMonthNames[month - 1] : std::string_view();
}
constexpr std::string_view DayName(int weekday) {
  return weekday >= 0 && weekday <= 6 ? kDayNames[weekday] : std::string_view();
}

}  // namespace base

#endif  // VANDREL_BASE_CALENDAR_H_
