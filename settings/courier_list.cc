// The courier list step: in [sec] of vsxut.dba, the first entry whose CP936 text ends in
// "电子" gets a companion entry right after it, the same text followed by "-菜鸟", unless
// the list already holds that companion anywhere. Later entries move up one key and
// "count" grows by one.
//
// The list is read key by key, then written back key by key from item0 up, with the
// companion written right after its entry. When the matched text occurs again later in the
// list, the companion still goes only after the first occurrence: every entry stays within
// the new count and no key beyond it is written.
//
// Values are bytes: an entry read and written back keeps its bytes, valid GBK or not.
// The pass reaches the file as one replacement at its end; a failed replacement is not
// caught, and leaves the file as it was.
#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "platform/text.h"
#include "settings/bounded_count.h"
#include "settings/courier_list.h"
#include "settings/steps.h"

namespace settings {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ItemKey(long long index) { return "item" + std::to_string(index); }

}  // namespace

void UpgradeCourierList(const std::string& app_dir, platform::ProfileStore& profiles) {
  const std::string electronic = platform::Utf8ToCp936("电子");
  const std::string companion_suffix = platform::Utf8ToCp936("-菜鸟");
  platform::TIniFile vsxut(app_dir + "vsxut.dba", profiles);

  // The count, bounded by the file's size; nothing writes the file while the list is read,
  // so reading it once is reading it before every entry.
  std::vector<std::string> list;
  const int count = BoundedCount(vsxut, "sec");
  for (int i = 0; i < count; ++i) list.push_back(vsxut.ReadString("sec", ItemKey(i), ""));

  std::size_t matched = 0;
  while (matched < list.size() && !EndsWith(list[matched], electronic)) ++matched;
  if (matched == list.size()) return;
  const std::string companion = list[matched] + companion_suffix;
  for (const std::string& entry : list) {
    if (entry == companion) return;
  }

  // The list's length: the count read above, since nothing has written the file since.
  const int n = count;
  vsxut.WriteInteger("sec", "count", n + 1);
  long long shift = 0;
  for (long long m = 0; m < n; ++m) {
    const std::string entry = m < static_cast<long long>(list.size()) ? list[m] : std::string();
    vsxut.WriteString("sec", ItemKey(m + shift), entry);
    if (m == static_cast<long long>(matched)) {
      shift = 1;
      vsxut.WriteString("sec", ItemKey(m + shift), companion);
    }
  }
  vsxut.UpdateFile();
}

void UpgradeCourierList(const std::string& app_dir) {
  UpgradeCourierList(app_dir, platform::DefaultProfileStore());
}

}  // namespace settings
