// The dialect's dates: the texts it reads as dates, the form a date is stored in (ISO text
// "YYYY-MM-DD HH:MM:SS", which compares and sorts as the dates do), day counts from
// 1899-12-30, and the format() patterns that write a date.
#ifndef VANDREL_ENGINE_DATES_H_
#define VANDREL_ENGINE_DATES_H_

#include <optional>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace engine {

// Dates. ParseDate accepts "yyyy-M-d", "yyyy/M/d" and "M/d/yyyy", each optionally followed
// by " H:m[:s]", and a time alone "H:m[:s]" (on 1899-12-30). Returns nullopt otherwise.
std::optional<DateTime> ParseDate(std::string_view text);
std::string IsoText(const DateTime& date);  // "YYYY-MM-DD HH:MM:SS"
// The format() pattern that writes a date as IsoText does.
inline constexpr std::string_view kStoredDatePattern = "yyyy-MM-dd HH:mm:ss";
bool ValidDate(const DateTime& date);

// Formats a date with a pattern of format(), by the shared formatter's statement rules
// (base/date_format.h): yyyy yy m mm mmm mmmm d dd ddd dddd h hh H HH n nn M MM (month)
// s ss am/pm AM/PM; a letter m right after h/hh or right before s is minutes; "quoted"
// text and \x escapes pass through; other characters are copied.
std::string FormatDate(const DateTime& date, std::string_view pattern);

// The date `serial` days after 1899-12-30 (the OLE date origin), its fraction the time of
// day, rounded to the second. REQUIRES: |serial| small enough for the calendar (the
// callers bound it to 3e6 days).
DateTime DateFromSerial(double serial);

}  // namespace engine

#endif  // VANDREL_ENGINE_DATES_H_
