// The date format step: the process formats become yyyy-MM-dd / HH:mm:ss, so that the
// rest of the run turns dates into text and back in one known form, and the user's short
// date format loses a " dddd" weekday part and everything after it.
//
// Two cases are left alone on purpose: a format with "dddd" but no " dddd" before it
// (cutting there would leave the user with an empty short date format), and a format that
// cannot be read (it does not fit the 32-byte buffer).
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "settings/steps.h"

namespace settings {

namespace {

// The user's short date format before and after, in the run trace.
void TraceShortDate(const std::string& old_format, const std::string& new_format) {
  if (!platform::Tracing()) return;
  try {
    platform::RunTrace().Event("user's short date format: '" + platform::Cp936ToUtf8(old_format) +
                               "' -> '" + platform::Cp936ToUtf8(new_format) + "'");
  } catch (const platform::Exception&) {
    platform::RunTrace().Event("user's short date format: '" + old_format + "' -> '" + new_format +
                               "'");
  }
}

}  // namespace

void NormaliseDateFormats(platform::UserLocale& locale) {
  platform::FormatSettings& formats = platform::ProcessFormats();
  formats.date_separator = '-';
  formats.short_date_format = "yyyy-MM-dd";
  formats.time_separator = ':';
  formats.short_time_format = "HH:mm:ss";

  std::string format;
  if (locale.ReadShortDate(format) && platform::Cp936Find(format, "dddd") != std::string::npos) {
    std::size_t space = platform::Cp936Find(format, " dddd");
    if (space != std::string::npos && space > 0) {
      TraceShortDate(format, format.substr(0, space));
      // A failed write does not stop the run; the trace records it.
      if (!locale.WriteShortDate(format.substr(0, space))) {
        platform::TraceEvent("user's short date format: the write failed, the format is as it was");
      }
    }
  }

  platform::UpdateFormatSettings() = true;
}

}  // namespace settings
