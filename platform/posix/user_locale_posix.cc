// The user's regional settings on Linux: an INI file in the user's configuration folder,
// $XDG_CONFIG_HOME/Vandrel/international.ini (XDG_CONFIG_HOME defaults to ~/.config),
// section [International], with the keys Windows keeps in the user's international
// settings: sShortDate (default "yyyy/M/d"), sDate, sTime, sShortTime and sTimeFormat.
// The values are CP936 bytes, as the ANSI locale functions return them. The path is worked
// out on every call, so a change of the environment takes effect at once. A write goes
// through the INI store, which replaces the file and flushes it and its folder.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/posix/system_calls.h"
#include "platform/user_locale.h"

namespace platform {
namespace {

constexpr char kSection[] = "International";

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  std::string base;
  if (home != nullptr && home[0] != '\0') {
    base = home;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    base = pw->pw_dir;
  }
  return base + "/.config";
}

std::string SettingsFolder() { return ConfigHome() + "/Vandrel"; }

std::string SettingsPath() { return SettingsFolder() + "/international.ini"; }

// Creates `path` and its missing parents. The parent of each folder made is flushed, so
// that the folder, and the settings file written into it next, outlast a power cut.
// Failures surface at the write that follows.
void MakeFolders(const std::string& path) {
  const posix::SystemCalls& sys = posix::Calls();
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (sys.mkdir(part.c_str(), 0777) == 0) {
      posix::SyncFolderOf(part);
    } else if (errno != EEXIST) {
      return;
    }
    if (slash == std::string::npos) return;
  }
}

char SeparatorOr(const std::string& text, char fallback) {
  return text.empty() ? fallback : text[0];
}

class PosixUserLocale final : public UserLocale {
 public:
  bool ReadShortDate(std::string& format) override {
    TIniFile ini(SettingsPath());
    std::string value = ini.ReadString(kSection, "sShortDate", "yyyy/M/d");
    // The text ends at its first zero byte, as in the buffer the Windows call fills.
    value = value.substr(0, value.find('\0'));
    if (value.size() >= static_cast<size_t>(kShortDateBufferSize)) return false;
    format = value;
    return true;
  }

  bool WriteShortDate(const std::string& format) override {
    MakeFolders(SettingsFolder());
    TIniFile ini(SettingsPath());
    try {
      // Quoted, so that a format which itself begins and ends with a quote, or with a
      // blank, reads back unchanged: a read removes one pair of quotes and trims.
      ini.WriteString(kSection, "sShortDate", "\"" + format + "\"");
      ini.UpdateFile();
    } catch (const EIniFileException&) {
      // The user's format stays as it was.
      return false;
    }
    return true;
  }

  FormatSettings UserFormats() override {
    TIniFile ini(SettingsPath());
    FormatSettings defaults;
    FormatSettings formats;
    formats.date_separator =
        SeparatorOr(ini.ReadString(kSection, "sDate", ""), defaults.date_separator);
    formats.short_date_format = ini.ReadString(kSection, "sShortDate", defaults.short_date_format);
    formats.time_separator =
        SeparatorOr(ini.ReadString(kSection, "sTime", ""), defaults.time_separator);
    formats.short_time_format = ini.ReadString(kSection, "sShortTime", defaults.short_time_format);
    formats.long_time_format = ini.ReadString(kSection, "sTimeFormat", defaults.long_time_format);
    return formats;
  }
};

}  // namespace

UserLocale& DefaultUserLocale() {
  static PosixUserLocale locale;
  return locale;
}

}  // namespace platform
