// The count of an INI list ([secm] or [sec] "count" in vsxut.dba), bounded by what the file
// holds.
#ifndef VANDREL_SETTINGS_BOUNDED_COUNT_H_
#define VANDREL_SETTINGS_BOUNDED_COUNT_H_

#include <algorithm>
#include <string>

#include "platform/ini_file.h"

namespace settings {

// The integer "count" of `section` (default 0), but never more than the file has bytes:
// every entry a count stands for takes bytes of the file, so a larger count is damage or
// a trap (2147483647 would keep a step reading and writing empty entries for ever). Taking
// the file's size in its place keeps every list, and every pass over it, linear in the
// file's size, while a count a little above the entries present (missing entries read as
// empty) keeps its meaning.
inline int BoundedCount(platform::TIniFile& file, const std::string& section) {
  // Far above any honest list, and low enough that count + 1 never overflows.
  constexpr size_t kMostEntries = size_t{1} << 24;
  const int count = file.ReadInteger(section, "count", 0);
  const size_t most = std::min(file.FileSize(), kMostEntries);
  return count > 0 && static_cast<size_t>(count) > most ? static_cast<int>(most) : count;
}

}  // namespace settings

#endif  // VANDREL_SETTINGS_BOUNDED_COUNT_H_
