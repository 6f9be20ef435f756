// The courier list step with a chosen profile store, so tests can make a write fail.
#ifndef VANDREL_SETTINGS_COURIER_LIST_H_
#define VANDREL_SETTINGS_COURIER_LIST_H_

#include <string>

#include "platform/ini_file.h"

namespace settings {

// UpgradeCourierList (settings/steps.h) on the given profile functions.
void UpgradeCourierList(const std::string& app_dir, platform::ProfileStore& profiles);

}  // namespace settings

#endif  // VANDREL_SETTINGS_COURIER_LIST_H_
