// The shell's "open" verb: ShellExecute, shown normally, no owner window. The shell
// resolves a bare file name against the current directory and the search path.
#include <string>

#include "platform/shell.h"
#include "platform/win32/win32_api.h"
// After windows.h.
#include <shellapi.h>

namespace platform {
namespace {

class Win32Shell : public Shell {
 public:
  bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                        const std::string& directory) override {
    // Names are UTF-8 inside the program; the wide form of the call takes any path.
    const std::wstring wide_file = win32::WidePath(file);
    const std::wstring wide_parameters = win32::WidePath(parameters);
    const std::wstring wide_directory = win32::WidePath(directory);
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
