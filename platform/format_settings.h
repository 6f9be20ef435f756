// The process's date and time format settings, held in one place that every conversion
// between dates and text uses: the database components' text form of dates, the run's
// text-to-date conversion of the ":star" parameter, and the date format step.
#ifndef VANDREL_PLATFORM_FORMAT_SETTINGS_H_
#define VANDREL_PLATFORM_FORMAT_SETTINGS_H_

#include <string>

#include "base/value.h"

namespace platform {

struct FormatSettings {
  char date_separator = '/';
  std::string short_date_format = "yyyy/M/d";
  char time_separator = ':';
  std::string short_time_format = "H:mm";
  std::string long_time_format = "H:mm:ss";
};

// The process-wide settings. The application object loads them from the user's regional
// settings at start-up; the date format step overwrites them.
FormatSettings& ProcessFormats();

// Whether the application reloads ProcessFormats() from the user's regional settings when
// the system announces a settings change. On at start-up.
bool& UpdateFormatSettings();

// Formats `value` with a pattern of the class library's date format language, by the
// shared formatter's regional rules (base/date_format.h): y, yy, yyyy, M, MM, MMM, MMMM,
// d, dd, ddd, dddd, ddddd (the short date), h/H, hh/HH, n, nn, m, mm (minutes after an
// hour), s, ss, z, zzz, "/" (the date separator), ":" (the time separator), 'quoted' and
// "quoted" text.
std::string FormatDateTime(const std::string& pattern, const base::DateTime& value,
                           const FormatSettings& settings = ProcessFormats());

// The text form of a date-time: the short date format, then a blank and the long time
// format when the time of day is not midnight.
std::string DateTimeToStr(const base::DateTime& value,
                          const FormatSettings& settings = ProcessFormats());

// Converts a text to a date-time: the order of year, month and day comes from the short
// date format, the date separator must stand between date parts and the time separator
// between time parts; an optional time of day follows after blanks.
// Throws EConvertError ("'<text>' is not a valid date and time") otherwise.
base::DateTime StrToDateTime(const std::string& text,
                             const FormatSettings& settings = ProcessFormats());

}  // namespace platform

#endif  // VANDREL_PLATFORM_FORMAT_SETTINGS_H_
