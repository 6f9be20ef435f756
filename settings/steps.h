// The settings steps of the upgrade run: INI settings files, the regional date formats
// and the courier list.
#ifndef VANDREL_SETTINGS_STEPS_H_
#define VANDREL_SETTINGS_STEPS_H_

#include <string>

#include "platform/form_control.h"
#include "platform/user_locale.h"

namespace settings {

// Upgrades help\help.html, notice.ini, rept\dict.rmd and vsxut.dba. Returns false when
// the news gate stopped the run; it has then already switched Timer1 on (StartParam
// "9810") or closed the form (StartParam empty). A failed INI write propagates.
bool UpgradeSettingsFiles(const std::string& app_dir, const std::string& start_param,
                          platform::FormControl& form);

// Sets the process formats to yyyy-MM-dd / HH:mm:ss and drops " dddd" and what follows
// from the user's short date format.
void NormaliseDateFormats(platform::UserLocale& locale);

// Adds the "-菜鸟" companion after the first courier entry ending in "电子".
// A failed INI write propagates.
void UpgradeCourierList(const std::string& app_dir);

}  // namespace settings

#endif  // VANDREL_SETTINGS_STEPS_H_
