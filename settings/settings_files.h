// The file operations the settings-file step needs besides INI access, behind a small
// interface so the step can be tested with a fake: the last-write time of the help page,
// its deletion, and the dictionary copy. Results are plain answers; the step ignores them
// where the run does.
#ifndef VANDREL_SETTINGS_SETTINGS_FILES_H_
#define VANDREL_SETTINGS_SETTINGS_FILES_H_

#include <chrono>
#include <optional>
#include <string>

#include "platform/form_control.h"
#include "platform/ini_file.h"

namespace settings {

class SettingsFileSystem {
 public:
  SettingsFileSystem() = default;
  SettingsFileSystem(const SettingsFileSystem&) = delete;
  SettingsFileSystem& operator=(const SettingsFileSystem&) = delete;
  virtual ~SettingsFileSystem() = default;

  // Opens the existing file `path` for reading without sharing, reads its last-write time
  // (UTC, to the second, which reaches every date a file system can hold) and closes it.
  // Empty optional when the file cannot be opened (missing, not a regular file, held open
  // by another process) or its time cannot be read. Paths use the system's backslashes.
  virtual std::optional<std::chrono::sys_seconds> LastWriteTime(const std::string& path) = 0;

  // Deletes the file `path`. Returns whether it was deleted.
  virtual bool DeleteFile(const std::string& path) = 0;

  // Copies `from` to `to`, replacing `to` when it exists. Returns whether the copy was made.
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
};

// The backend's file operations: std::filesystem and POSIX on Linux; a Windows build
// supplies its own.
SettingsFileSystem& DefaultSettingsFileSystem();

// Whether the help page last written at `time` is outdated: its date in UTC, tested
// component by component (year at most 2017, month at most 10, and month below 10 or day
// at most 27), so that 2017-10-27 and 2015-03-05 are outdated and 2016-11-15 is not.
// Any time a file system can hold is dated correctly.
bool IsOutdatedHelpPage(std::chrono::sys_seconds time);

// UpgradeSettingsFiles with the given file operations and profile functions.
bool UpgradeSettingsFiles(const std::string& app_dir, const std::string& start_param,
                          platform::FormControl& form, SettingsFileSystem& files,
                          platform::ProfileStore& profiles);

}  // namespace settings

#endif  // VANDREL_SETTINGS_SETTINGS_FILES_H_
