// The shell's "open" verb: ShellExecute, shown normally, no owner window. The shell
// resolves a bare file name against the current directory and the search path.
//
// The shell takes no verbatim (\\?\) names, and Windows gives no program a working
// directory of MAX_PATH characters or more unless long paths are enabled for the whole
// system. A path of an application folder that deep is therefore handed over in its
// short (8.3) form, where the volume keeps short names; where it keeps none, the start
// fails, as the system would make it fail.
#include <string>

#include "platform/shell.h"
#include "platform/win32/win32_api.h"
// After windows.h.
#include <shellapi.h>

namespace platform {
namespace {

// `path` as the shell takes it: its usual form, or its short form when that is MAX_PATH
// characters or more.
std::wstring ShellPath(const std::string& path) {
  const std::wstring wide = win32::WidePath(path);
  const std::wstring plain = win32::PlainPath(wide);
  if (plain.size() < MAX_PATH - 12) return plain;
  const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return plain;
  std::wstring short_name(size, L'\0');
  const DWORD length = GetShortPathNameW(wide.c_str(), short_name.data(), size);
  if (length == 0 || length >= size) return plain;
  short_name.resize(length);
  return win32::PlainPath(short_name);
}

class Win32Shell : public Shell {
 public:
  bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                        const std::string& directory) override {
    // Names are UTF-8 inside the program; the wide form of the call takes any path.
    const std::wstring wide_file = ShellPath(file);
    const std::wstring wide_parameters = win32::WidePath(parameters);
    const std::wstring wide_directory = ShellPath(directory);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", wide_file.c_str(),
                                     parameters.empty() ? nullptr : wide_parameters.c_str(),
                                     directory.empty() ? nullptr : wide_directory.c_str(), SW_SHOW);
    // Values above 32 mean the program was started.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

}  // namespace

Shell& DefaultShell() {
  static Win32Shell shell;
  return shell;
}

}  // namespace platform
