// The process format settings: the date format language and the text-to-date conversion
// under the run's settings and under a regional form.
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "base/date_format.h"
#include "platform/exception.h"
#include "tests/support/run_formats.h"

namespace platform {
namespace {

// The settings the run's date format step installs.
FormatSettings RunFormats() {
  FormatSettings f;
  f.date_separator = '-';
  f.short_date_format = "yyyy-MM-dd";
  f.time_separator = ':';
  f.short_time_format = "HH:mm:ss";
  f.long_time_format = "HH:mm:ss";
  return f;
}

// The start-up defaults: a regional form with a slash.
FormatSettings SlashFormats() { return FormatSettings{}; }

base::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return base::DateTime{y, mo, d, h, mi, s};
}

struct FormatCase {
  const char* pattern;
  base::DateTime value;
  const char* expected;
};

TEST(FormatDateTimeTest, PatternLanguage) {
  const FormatCase cases[] = {
      {"yyyy-MM-dd HH:mm:ss", At(2010, 1, 1), "2010-01-01 00:00:00"},
      {"yyyy-MM-dd HH:mm:ss", At(2017, 12, 31, 23, 5, 9), "2017-12-31 23:05:09"},
      {"yyyy/M/d", At(2017, 3, 4), "2017.3.4"},  // "/" is the date separator, here '.'
      {"yy", At(2009, 1, 1), "09"},
      {"MMM MMMM", At(2020, 2, 1), "Feb February"},
      {"ddd dddd", At(2026, 12, 13), "Sun Sunday"},
      {"ddd", At(2000, 2, 29), "Tue"},
      {"h:n:s", At(2001, 1, 1, 7, 8, 9), "7:8:9"},
      {"hh:m", At(2001, 5, 1, 7, 8, 9), "07:8"},    // m after an hour is minutes
      {"m/d h", At(2001, 5, 1, 7, 8, 9), "5.1 7"},  // m before any hour is the month
      {"'yyyy' \"dd\" yyyy", At(2001, 5, 1), "yyyy dd 2001"},
      {"ddddd", At(2001, 5, 1), "2001.5.1"},
  };
  FormatSettings dots;
  dots.date_separator = '.';
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatDateTime(c.pattern, c.value, dots), c.expected) << c.pattern;
  }
}

// A date whose month is out of range still formats: its month and weekday names are
// empty, and nothing is read outside the name tables.
TEST(FormatDateTimeTest, MonthOutOfRangeGivesEmptyNames) {
  for (int month : {0, 13, -4}) {
    EXPECT_EQ(FormatDateTime("d|ddd|dddd|MMM|MMMM", At(2015, month, 1), SlashFormats()), "1||||")
        << month;
  }
}

TEST(FormatDateTimeTest, DateTimeToStrOmitsMidnight) {
  EXPECT_EQ(DateTimeToStr(At(2014, 12, 29), RunFormats()), "2014-12-29");
  EXPECT_EQ(DateTimeToStr(At(2014, 12, 29, 8, 0, 1), RunFormats()), "2014-12-29 08:00:01");
  EXPECT_EQ(DateTimeToStr(At(2014, 12, 29, 8, 0, 1), SlashFormats()), "2014/12/29 8:00:01");
}

TEST(FormatDateTimeTest, ProcessFormatsAreUsedByDefault) {
  test_support::ScopedProcessFormats saved;
  ProcessFormats() = RunFormats();
  EXPECT_EQ(DateTimeToStr(At(2014, 12, 29)), "2014-12-29");
  EXPECT_EQ(StrToDateTime("2010-01-01 00:00:00"), At(2010, 1, 1));
  EXPECT_TRUE(UpdateFormatSettings());
}

struct ParseCase {
  const char* text;
  bool run_formats;  // the run's settings, or the slash form
  bool ok;
  base::DateTime expected;
};

// The one formatter under its two rule sets: where the statement's format() and the
// regional formats read a pattern differently, each rule set gives its own language's
// answer, and where they agree they give the same.
TEST(FormatDateTimeTest, StatementAndRegionalRulesEachReadTheirOwnLanguage) {
  const base::DateTime at = At(2024, 3, 5, 14, 7, 9);
  const base::DateFormatRules statement = base::StatementDateRules();
  const base::DateFormatRules regional = base::RegionalDateRules('.', '-', "dd/MM/yy");
  struct Case {
    const char* pattern;
    const char* statement;  // format() in a statement
    const char* regional;   // a regional format
  };
  const Case cases[] = {
      {"yyyy-MM-dd HH:mm:ss", "2024-03-05 14:07:09", "2024-03-05 14-07-09"},
      {"yyyy/M/d", "2024/3/5", "2024.3.5"},  // "/" is the date separator
      {"Yy", "2424", "24"},                  // a run across letter case is one token
      {"h:M", "14:3", "14-7"},               // capital M after an hour
      {"mm:ss", "07:09", "03-09"},           // m before seconds
      {"h.m", "14.3", "14.7"},               // a literal ends the hour in format()
      {"ddddd", "Tuesday", "05.03.24"},      // the short date
      {"hh AM/PM", "02 PM", "14 A7.P3"},     // the half of the day
      {"\\y z", "y z", "\\24 0"},            // escapes; milliseconds
      {"'yyyy'\"d\" mmm dddd", "yyyyd Mar Tuesday", "yyyyd Mar Tuesday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(base::FormatDate(at, c.pattern, statement), c.statement);
    EXPECT_EQ(base::FormatDate(at, c.pattern, regional), c.regional);
  }
}

TEST(StrToDateTimeTest, Conversions) {
  const ParseCase cases[] = {
      {"2010-01-01 00:00:00", true, true, At(2010, 1, 1)},
      {"2010-01-01", true, true, At(2010, 1, 1)},
      {"  2010-1-2   3:04  ", true, true, At(2010, 1, 2, 3, 4, 0)},
      {"2000-02-29 23:59:59", true, true, At(2000, 2, 29, 23, 59, 59)},
      // A one- or two-digit year lies within 50 years either side of 2000: 00 to 49 in
      // this century, 50 to 99 in the last.
      {"10-01-01", true, true, At(2010, 1, 1)},
      {"99-12-31", true, true, At(1999, 12, 31)},
      {"49-12-31", true, true, At(2049, 12, 31)},
      {"50-01-01", true, true, At(1950, 1, 1)},
      {"00-01-01", true, true, At(2000, 1, 1)},
      {"9-1-1", true, true, At(2009, 1, 1)},
      {"2010/1/1", false, true, At(2010, 1, 1)},
      {"2010/1/1 12:30", false, true, At(2010, 1, 1, 12, 30, 0)},
      // The run's text does not convert under the slash form, nor the reverse.
      {"2010-01-01 00:00:00", false, false, {}},
      {"2010/01/01", true, false, {}},
      // Invalid calendar dates and times.
      {"2010-02-30", true, false, {}},
      {"1900-02-29", true, false, {}},
      {"2010-13-01", true, false, {}},
      {"2010-00-10", true, false, {}},
      {"2010-01-01 24:00:00", true, false, {}},
      {"2010-01-01 12:60", true, false, {}},
      // Shapes that are not a date and time.
      {"", true, false, {}},
      {"2010-01", true, false, {}},
      {"2010-01-01 12", true, false, {}},
      {"2010-01-01 12.30", true, false, {}},
      {"2010-01-01x", true, false, {}},
      {"2010-01-0112:30", true, false, {}},
      {"20100-01-01", true, false, {}},
      {"2010-01-01 12:30:00 pm", true, false, {}},
      {"2010--01", true, false, {}},
  };
  for (const ParseCase& c : cases) {
    FormatSettings f = c.run_formats ? RunFormats() : SlashFormats();
    if (c.ok) {
      EXPECT_EQ(StrToDateTime(c.text, f), c.expected) << c.text;
    } else {
      EXPECT_THROW(StrToDateTime(c.text, f), EConvertError) << c.text;
    }
  }
}

TEST(StrToDateTimeTest, OrderComesFromShortDateFormat) {
  FormatSettings dmy;
  dmy.date_separator = '.';
  dmy.short_date_format = "dd.MM.yyyy";
  EXPECT_EQ(StrToDateTime("31.12.2017", dmy), At(2017, 12, 31));
  FormatSettings mdy;
  mdy.short_date_format = "M/d/yyyy";
  EXPECT_EQ(StrToDateTime("12/31/2017", mdy), At(2017, 12, 31));
  EXPECT_THROW(StrToDateTime("31/12/2017", mdy), EConvertError);
}

TEST(StrToDateTimeTest, MessageNamesTheText) {
  try {
    StrToDateTime("2010-02-30", RunFormats());
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2010-02-30' is not a valid date and time");
  }
}

}  // namespace
}  // namespace platform
