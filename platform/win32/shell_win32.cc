// The shell's "open" verb: ShellExecuteA, shown normally, no owner window. The shell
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
    HINSTANCE result = ShellExecuteA(nullptr, "open", file.c_str(),
                                     parameters.empty() ? nullptr : parameters.c_str(),
                                     directory.empty() ? nullptr : directory.c_str(), SW_SHOW);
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
