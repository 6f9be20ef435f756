// The parts of the regional settings that do not depend on the backend: loading the
// process formats from the user's settings, at start-up and on a settings change.
#include "platform/user_locale.h"

namespace platform {

void ReloadProcessFormats(UserLocale& locale) { ProcessFormats() = locale.UserFormats(); }

bool HandleSettingsChange(UserLocale& locale) {
  if (!UpdateFormatSettings()) return false;
  ReloadProcessFormats(locale);
  return true;
}

}  // namespace platform
