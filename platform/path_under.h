// The one comparison behind the confinement of files.h, for both backends: whether a path
// lies under a folder, judged by their texts once both are in the same form.
#ifndef VANDREL_PLATFORM_PATH_UNDER_H_
#define VANDREL_PLATFORM_PATH_UNDER_H_

#include <string_view>

namespace platform {

// Whether `path` is the folder `root` or lies under it: `root`, then the end of `path` or
// `separator`. `root` has no final separator; the file system's root is the empty text.
// A path that only begins with the same letters ("app2" beside "app") is not under it.
template <typename Char>
bool PathIsUnder(std::basic_string_view<Char> path, std::basic_string_view<Char> root,
                 Char separator) {
  return path.substr(0, root.size()) == root &&
         (path.size() == root.size() || path[root.size()] == separator);
}

}  // namespace platform

#endif  // VANDREL_PLATFORM_PATH_UNDER_H_
