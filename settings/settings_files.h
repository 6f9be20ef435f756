// The settings-file step with its platform pieces given, so that tests can hand it fakes:
// the files (help page time, deletion, dictionary copy) and the INI store.
#ifndef VANDREL_SETTINGS_SETTINGS_FILES_H_
#define VANDREL_SETTINGS_SETTINGS_FILES_H_

#include <chrono>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/form_control.h"
#include "platform/ini_file.h"

namespace settings {

// Whether the help page last written at `time` is outdated: its date in UTC, tested
// component by component (year at most 2017, month at most 10, and month below 10 or day
// at most 27), so that 2017-10-27 and 2015-03-05 are outdated and 2016-11-15 is not.
// Any time a file system can hold is dated correctly.
bool IsOutdatedHelpPage(std::chrono::sys_seconds time);

// UpgradeSettingsFiles with the given file operations and profile functions.
bool UpgradeSettingsFiles(const std::string& app_dir, const std::string& start_param,
                          platform::FormControl& form, platform::FileSystem& files,
                          platform::ProfileStore& profiles);

}  // namespace settings

#endif  // VANDREL_SETTINGS_SETTINGS_FILES_H_
