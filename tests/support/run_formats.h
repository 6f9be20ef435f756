// Sets the process formats to the ones the date format step leaves for the rest of a run
// (yyyy-MM-dd, HH:mm:ss) for the lifetime of the object, and restores the previous ones.
#ifndef VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_
#define VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_

#include "platform/format_settings.h"

namespace test_support {

class ScopedRunFormats {
 public:
  ScopedRunFormats() : saved_(platform::ProcessFormats()) {
    platform::FormatSettings& formats = platform::ProcessFormats();
    formats.date_separator = '-';
    formats.short_date_format = "yyyy-MM-dd";
    formats.time_separator = ':';
    formats.short_time_format = "HH:mm:ss";
  }
  ~ScopedRunFormats() { platform::ProcessFormats() = saved_; }
  ScopedRunFormats(const ScopedRunFormats&) = delete;
  ScopedRunFormats& operator=(const ScopedRunFormats&) = delete;

 private:
  platform::FormatSettings saved_;
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_RUN_FORMATS_H_
