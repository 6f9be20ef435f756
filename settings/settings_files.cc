// The settings-file step of the upgrade run, in the order the run needs it:
//   1. the outdated help page is deleted;
//   2. the news gate may end the run (Timer1 on for "9810", the form closed for no
//      argument);
//   3. dict.rmd is copied into rept;
//   4. vsxut.dba: f2ck2 set, the grid columns shifted, the region items written;
//   5. notice.ini records that an update took place.
// Each INI file's changes reach the disk as one replacement when the step releases the
// file (UpdateFile), so a step that is interrupted leaves the file as it was and the next
// run does the whole step again. The replacement is not guarded: a failed one leaves the
// step and the run, and the files replaced before it keep their changes. File results
// are ignored.
#include "settings/settings_files.h"

#include <string>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "settings/bounded_count.h"
#include "settings/start_modes.h"
#include "settings/steps.h"

namespace settings {
namespace {

// The news value above which an installation is already current.
constexpr int kCurrentNews = 730;

void RemoveOutdatedHelpPage(const std::string& app_dir, platform::FileSystem& files) {
  const std::string help = app_dir + platform::NativePath("help\\help.html");
  std::optional<std::chrono::sys_seconds> time = files.LastWriteTime(help);
  if (time && IsOutdatedHelpPage(*time)) files.DeleteFile(help);
}

// Records the news gate's decision in the run trace.
void TraceNewsGate(int news, const std::string& start_param, const char* decision) {
  if (!platform::Tracing()) return;
  platform::RunTrace().Event("news gate: [news] item = " + std::to_string(news) + ", " +
                             (start_param.empty() ? "no argument" : "argument " + start_param) +
                             ": " + decision);
}

// True when the run goes on; otherwise it has handed over to Timer1 or closed the form.
bool PassNewsGate(const std::string& app_dir, const std::string& start_param,
                  platform::FormControl& form, platform::ProfileStore& profiles) {
  int news;
  {
    platform::TIniFile notice(app_dir + "notice.ini", profiles);
    news = notice.ReadInteger("news", "item", 0);
  }
  if (news <= kCurrentNews) {
    TraceNewsGate(news, start_param, "the run goes on");
    return true;
  }
  if (start_param == start_mode::kRelaunch) {
    TraceNewsGate(news, start_param, "the run stops, Timer1 on");
    form.EnableTimer1();
    return false;
  }
  if (start_param.empty()) {
    TraceNewsGate(news, start_param, "the run stops, the form closes");
    form.CloseForm();
    return false;
  }
  TraceNewsGate(news, start_param, "the run goes on");
  return true;
}

// Moves col10..col25 down to col9..col24 while col24 is positive.
void ShiftGridColumns(platform::TIniFile& vsxut) {
  if (vsxut.ReadInteger("grid", "col24", 0) <= 0) return;
  for (int n = 9; n <= 24; ++n) {
    int next = vsxut.ReadInteger("grid", "col" + std::to_string(n + 1), 0);
    vsxut.WriteInteger("grid", "col" + std::to_string(n), next);
  }
}

// Writes the four region items unless one of the first `count` items already begins with
// "不含"; a negative count writes nothing.
void WriteRegionItems(platform::TIniFile& vsxut, int count) {
  const std::string excluding = platform::Utf8ToCp936("不含");
  for (int i = 0; i < count; ++i) {
    std::string item = vsxut.ReadString("secm", "item" + std::to_string(i), "");
    if (item.compare(0, excluding.size(), excluding) == 0) return;
  }
  if (count < 0) return;
  static const char* const kItems[] = {"不含-新疆，西藏", "包含-新疆，西藏",
                                       "不含-新疆，西藏，青海", "包含-新疆，西藏，青海"};
  for (int i = 0; i < 4; ++i) {
    vsxut.WriteString("secm", "item" + std::to_string(i), platform::Utf8ToCp936(kItems[i]));
  }
}

}  // namespace

bool IsOutdatedHelpPage(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // From 2018 on nothing is outdated; this also spares the calendar the years beyond its
  // range that some file systems can hold.
  if (time >= sys_days{year{2018} / January / 1}) return false;
  // The calendar date in UTC, from the days since the epoch; valid before 1970 as well,
  // where the C library's gmtime fails on Windows. A day before the calendar's first year
  // moves forward by whole 400-year cycles, which keep its month and day (and its year
  // stays below 2018).
  days day = floor<days>(time).time_since_epoch();
  constexpr days kCycle{146097};
  const days first = sys_days{year{1} / January / 1}.time_since_epoch();
  if (day < first) day += ((first - day + kCycle - days{1}) / kCycle) * kCycle;
  const year_month_day date{sys_days{day}};
  const int y = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  return y <= 2017 && month <= 10 && (month < 10 || d <= 27);
}

bool UpgradeSettingsFiles(const std::string& app_dir, const std::string& start_param,
                          platform::FormControl& form, platform::FileSystem& files,
                          platform::ProfileStore& profiles) {
  RemoveOutdatedHelpPage(app_dir, files);
  if (!PassNewsGate(app_dir, start_param, form, profiles)) return false;
  files.CopyFile(app_dir + "dict.rmd", app_dir + platform::NativePath("rept\\dict.rmd"),
                 /*fail_if_exists=*/false);
  {
    platform::TIniFile vsxut(app_dir + "vsxut.dba", profiles);
    const int count = BoundedCount(vsxut, "secm");
    vsxut.WriteInteger("pacid", "f2ck2", 1);
    ShiftGridColumns(vsxut);
    WriteRegionItems(vsxut, count);
    vsxut.UpdateFile();
  }
  platform::TIniFile notice(app_dir + "notice.ini", profiles);
  notice.WriteInteger("login", "update", 1);
  notice.UpdateFile();
  return true;
}

bool UpgradeSettingsFiles(const std::string& app_dir, const std::string& start_param,
                          platform::FormControl& form) {
  return UpgradeSettingsFiles(app_dir, start_param, form, platform::DefaultFileSystem(),
                              platform::DefaultProfileStore());
}

}  // namespace settings
