// The user's regional settings, as far as the updater uses them: the short date format
// (read into a 32-byte buffer, written back) and the formats the process reloads from
// them. The Windows backend calls the locale functions; the Linux backend keeps the value
// in $XDG_CONFIG_HOME/Vandrel/international.ini, [International] sShortDate.
#ifndef VANDREL_PLATFORM_USER_LOCALE_H_
#define VANDREL_PLATFORM_USER_LOCALE_H_

#include <string>

#include "platform/format_settings.h"

namespace platform {

class UserLocale {
 public:
  virtual ~UserLocale() = default;
  // The user's short date format, as CP936 bytes. False when it cannot be read, which
  // includes a value of 32 bytes or more (it does not fit the 32-byte buffer).
  virtual bool ReadShortDate(std::string& format) = 0;
  // Stores a new short date format for the user. On success returns true; on failure
  // (the settings cannot be written, or `format` has no form in them) returns false and
  // the user's format is as it was.
  virtual bool WriteShortDate(const std::string& format) = 0;
  // The process format settings that the user's regional settings give.
  virtual FormatSettings UserFormats() = 0;
};

// The backend's implementation for this process.
UserLocale& DefaultUserLocale();

// The size of the buffer the short date format is read into, terminating zero included:
// a format of kShortDateBufferSize bytes or more cannot be read.
inline constexpr int kShortDateBufferSize = 32;

// Replaces ProcessFormats() with the formats the user's regional settings give. The
// application object does this at start-up.
void ReloadProcessFormats(UserLocale& locale);

// What the application object does when the system announces a change of settings: when
// UpdateFormatSettings() is on, ReloadProcessFormats(). Returns whether it reloaded. The
// headless Linux backend receives no such announcement and never calls it.
bool HandleSettingsChange(UserLocale& locale);

}  // namespace platform

#endif  // VANDREL_PLATFORM_USER_LOCALE_H_
