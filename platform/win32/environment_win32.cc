// Taking a variable out of the environment on Windows: the value comes from the wide
// environment block, so any character reaches the program as UTF-8 whatever the system's
// ANSI code page, and is removed from both that block, which a started program receives,
// and the C runtime's copies of it.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/win32/win32_api.h"

namespace platform {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  const std::wstring wide_name = win32::WidePath(name);
  std::optional<std::string> taken;
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size > 1) {
    std::vector<wchar_t> value(size);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (length > 0 && length < size) taken = win32::Utf8Path(std::wstring(value.data(), length));
  }
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  _wputenv_s(wide_name.c_str(), L"");
  _putenv_s(name, "");
  return taken;
}

void ProtectProcessMemory() {}

}  // namespace platform
