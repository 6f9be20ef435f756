// The user's regional settings through the locale functions. The short date format is
// read for the user's default locale into a 32-byte buffer and written for the system
// default locale, which lands in the current user's regional settings.
#include <string>

#include "platform/user_locale.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

// The value of one locale item, or `fallback` when it cannot be read.
std::string LocaleText(LCTYPE item, const std::string& fallback) {
  char buffer[256];
  int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  if (length <= 0) return fallback;
  return std::string(buffer);
}

char SeparatorOr(const std::string& text, char fallback) {
  return text.empty() ? fallback : text[0];
}

class Win32UserLocale final : public UserLocale {
 public:
  bool ReadShortDate(std::string& format) override {
    char buffer[kShortDateBufferSize] = {};
    // Fails (0) when the value with its terminating zero does not fit the buffer.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, buffer, kShortDateBufferSize) <= 0) {
      return false;
    }
    format.assign(buffer);
    return true;
  }

  void WriteShortDate(const std::string& format) override {
    SetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, format.c_str());
  }

  FormatSettings UserFormats() override {
    FormatSettings defaults;
    FormatSettings formats;
    formats.date_separator = SeparatorOr(LocaleText(LOCALE_SDATE, ""), defaults.date_separator);
    formats.short_date_format = LocaleText(LOCALE_SSHORTDATE, defaults.short_date_format);
    formats.time_separator = SeparatorOr(LocaleText(LOCALE_STIME, ""), defaults.time_separator);
    formats.short_time_format = LocaleText(LOCALE_SSHORTTIME, defaults.short_time_format);
    formats.long_time_format = LocaleText(LOCALE_STIMEFORMAT, defaults.long_time_format);
    return formats;
  }
};

}  // namespace

UserLocale& DefaultUserLocale() {
  static Win32UserLocale locale;
  return locale;
}

}  // namespace platform
