// The one date formatter (see date_format.h): a walk over the pattern, token by token.
#include "base/date_format.h"

#include <charconv>

#include "base/calendar.h"

namespace base {
namespace {

char AsciiLowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// `value` in decimal, zeros after the sign filling it out to `width` characters.
void AppendNumber(std::string& out, int value, int width) {
  // Sixteen characters hold any int in decimal, sign included.
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<size_t>(end - digits));
  // The length counts the sign, so the width does too: -5 at width 3 becomes "-05".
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

// The length of the token that starts at `i`: a run of the same character, or with
// `ignore_case` of the same letter in either case (any other character stands alone).
size_t RunLength(std::string_view p, size_t i, bool ignore_case) {
  const char c = p[i];
  size_t run = 1;
  if (ignore_case) {
    // Under this rule a character that is not a letter stands alone, so "//" is two tokens of one
    // separator each.
    if (!IsAsciiLetter(c)) return 1;
    const char lower = AsciiLowerChar(c);
    while (i + run < p.size() && AsciiLowerChar(p[i + run]) == lower) ++run;
  } else {
    while (i + run < p.size() && p[i + run] == c) ++run;
  }
  return run;
}

// Whether the m-run of `run` letters at `i` is followed by seconds, blanks and colons
// between.
bool BeforeSeconds(std::string_view p, size_t i, size_t run) {
  // Blanks and colons are skipped, so "mm : ss" still counts.
  size_t k = i + run;
  while (k < p.size() && (p[k] == ':' || p[k] == ' ')) ++k;
  return k < p.size() && (p[k] == 's' || p[k] == 'S');
}

void Append(std::string& out, const DateTime& d, std::string_view p, const DateFormatRules& rules,
            int depth) {
  // Twelve-hour counting is chosen once for the whole pattern, so an AM/PM part anywhere also
  // changes an "h" that comes before it.
  const bool twelve = rules.am_pm && (p.find("AM/PM") != std::string_view::npos ||
                                      p.find("am/pm") != std::string_view::npos);
  // 0 becomes 12, 13 becomes 1, 12 stays 12.
  const int hour = twelve ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour;
  bool after_hour = false;  // the last token was an hour: an "m" right after it is minutes
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '"' || c == '\'') {
      const size_t end = p.find(c, i + 1);
      // A quote with no closing partner takes the rest of the pattern as text.
      const size_t stop = end == std::string_view::npos ? p.size() : end;
      out.append(p.substr(i + 1, stop - i - 1));
      i = stop == p.size() ? stop : stop + 1;
      continue;
    }
    // A backslash as the last character falls through and is written as it is.
    if (rules.backslash_escapes && c == '\\' && i + 1 < p.size()) {
      out.push_back(p[i + 1]);
      i += 2;
      continue;
    }
    // Checked before runs, so its letters are never read as tokens.
    if (rules.am_pm && (p.substr(i, 5) == "AM/PM" || p.substr(i, 5) == "am/pm")) {
      const bool upper = c == 'A';
      out += d.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    const size_t run = RunLength(p, i, rules.runs_ignore_case);
    // Any run of two or more pads to two digits: "hhh" writes the hour as "hh" does.
    const int width = run >= 2 ? 2 : 1;
    switch (AsciiLowerChar(c)) {
      case 'y':
        if (run <= 2) {
          // Adding 100 keeps a negative year in 0 to 99: for year -5, -5 % 100 is -5, and adding
          // 100 gives 95.
          AppendNumber(out, ((d.year % 100) + 100) % 100, 2);
        } else {
          AppendNumber(out, d.year, 4);
        }
        after_hour = false;
        break;
      case 'm': {
        // Without the rule only an m right after an hour is minutes; "hh:mm" qualifies because ":"
        // leaves after_hour set.
        bool minutes = after_hour && run <= 2;
        if (rules.lower_m_before_seconds_is_minutes) {
          // Under this rule "MM:ss" is the month and "mm:ss" is minutes, since only a lower-case m
          // qualifies.
          minutes = c == 'm' && run <= 2 && (after_hour || BeforeSeconds(p, i, run));
        }
        if (minutes) {
          AppendNumber(out, d.minute, width);
        } else if (run <= 2) {
          AppendNumber(out, d.month, width);
        } else if (run == 3) {
          out += MonthName(d.month).substr(0, 3);
        } else {
          out += MonthName(d.month);
        }
        after_hour = false;
        break;
      }
      case 'd':
        if (run <= 2) {
          AppendNumber(out, d.day, width);
        } else if (run == 3) {
          out += DayName(DayOfWeek(d.year, d.month, d.day)).substr(0, 3);
        } else if (run == 4 || !rules.five_d_is_short_date) {
          out += DayName(DayOfWeek(d.year, d.month, d.day));
        } else if (depth == 0) {
          Append(out, d, rules.short_date_pattern, rules, depth + 1);
        }
        after_hour = false;
        break;
      case 'h':
        AppendNumber(out, hour, width);
        after_hour = true;
        break;
      case 'n':
        AppendNumber(out, d.minute, width);
        after_hour = false;
        break;
      case 's':
        AppendNumber(out, d.second, width);
        after_hour = false;
        break;
      case 'z':
        if (rules.milliseconds) {
          // Always 0, with three digits for a run of three or more and one digit otherwise.
          AppendNumber(out, 0, run >= 3 ? 3 : 1);
          after_hour = false;
        } else {
          out.append(p.substr(i, run));
          if (rules.literals_end_hour) after_hour = false;
        }
        break;
      case '/':
        // Each "/" of a run writes one separator.
        out.append(run, rules.date_separator);
        if (rules.literals_end_hour) after_hour = false;
        break;
      case ':':
        out.append(run, rules.time_separator);
        break;
      default:
        out.append(p.substr(i, run));
        // A blank never ends the hour, so in "h m" the m is still read as minutes.
        if (rules.literals_end_hour && c != ' ') after_hour = false;
        break;
    }
    i += run;
  }
}

}  // namespace

void AppendFormattedDate(std::string& out, const DateTime& date, std::string_view pattern,
                         const DateFormatRules& rules) {
  Append(out, date, pattern, rules, 0);
}

}  // namespace base
