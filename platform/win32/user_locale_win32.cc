// The user's regional settings through the wide locale functions, whatever the system's
// ANSI code page: the short date format is read for the user's default locale and written
// for the system default locale, which lands in the current user's regional settings.
// The rest of the program holds these texts as CP936 bytes (the 32-byte buffer counts
// them), so a value with a character that has no CP936 form is not read, and so never
// written back changed.
#include <optional>
#include <string>

#include "platform/user_locale.h"
#include "platform/win32/win32_api.h"

namespace platform {
namespace {

constexpr UINT kCp936 = 936;

// `wide` as CP936 bytes; empty optional when a character has no CP936 form.
std::optional<std::string> ToCp936(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lost);
  if (length <= 0 || lost) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(kCp936, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

// CP936 bytes as UTF-16; empty optional when they are not valid CP936.
std::optional<std::wstring> FromCp936(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int size = static_cast<int>(bytes.size());
  const int length =
      MultiByteToWideChar(kCp936, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(kCp936, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
  return wide;
}

// The value of one locale item as CP936 bytes; empty optional when it cannot be read or
// has no CP936 form.
std::optional<std::string> LocaleText(LCTYPE item) {
  wchar_t buffer[256];
  const int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 256);
  if (length <= 0) return std::nullopt;
  return ToCp936(std::wstring(buffer));
}

std::string TextOr(LCTYPE item, const std::string& fallback) {
  return LocaleText(item).value_or(fallback);
}

char SeparatorOr(LCTYPE item, char fallback) {
  const std::string text = TextOr(item, "");
  return text.empty() ? fallback : text[0];
}

class Win32UserLocale final : public UserLocale {
 public:
  bool ReadShortDate(std::string& format) override {
    std::optional<std::string> text = LocaleText(LOCALE_SSHORTDATE);
    // With its terminating zero the value must fit the 32-byte buffer.
    if (!text || text->size() >= static_cast<size_t>(kShortDateBufferSize)) return false;
    format = std::move(*text);
    return true;
  }

  bool WriteShortDate(const std::string& format) override {
    const std::optional<std::wstring> wide = FromCp936(format);
    return wide && SetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, wide->c_str()) != 0;
  }

  FormatSettings UserFormats() override {
    FormatSettings defaults;
    FormatSettings formats;
    formats.date_separator = SeparatorOr(LOCALE_SDATE, defaults.date_separator);
    formats.short_date_format = TextOr(LOCALE_SSHORTDATE, defaults.short_date_format);
    formats.time_separator = SeparatorOr(LOCALE_STIME, defaults.time_separator);
    formats.short_time_format = TextOr(LOCALE_SSHORTTIME, defaults.short_time_format);
    formats.long_time_format = TextOr(LOCALE_STIMEFORMAT, defaults.long_time_format);
    return formats;
  }
};

}  // namespace

UserLocale& DefaultUserLocale() {
  static Win32UserLocale locale;
  return locale;
}

}  // namespace platform
