// Guards of the process formats for tests that change them: ScopedProcessFormats saves the
// process formats and the reload option and puts them back when it goes; ScopedRunFormats
// also sets the formats the date format step leaves for the rest of a run (yyyy-MM-dd,
// HH:mm:ss) for its lifetime.
#ifndef VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_
#define VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_

#include "platform/format_settings.h"

namespace test_support {

class ScopedProcessFormats {
 public:
  ScopedProcessFormats()
      : saved_(platform::ProcessFormats()), saved_option_(platform::UpdateFormatSettings()) {}
  ~ScopedProcessFormats() {
    platform::ProcessFormats() = saved_;
    platform::UpdateFormatSettings() = saved_option_;
  }
  ScopedProcessFormats(const ScopedProcessFormats&) = delete;
  ScopedProcessFormats& operator=(const ScopedProcessFormats&) = delete;

 private:
  platform::FormatSettings saved_;
  bool saved_option_;
};

class ScopedRunFormats : public ScopedProcessFormats {
 public:
  ScopedRunFormats() {
    platform::FormatSettings& formats = platform::ProcessFormats();
    formats.date_separator = '-';
    formats.short_date_format = "yyyy-MM-dd";
    formats.time_separator = ':';
    formats.short_time_format = "HH:mm:ss";
  }
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_
