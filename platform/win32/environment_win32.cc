// Taking a variable out of the environment on Windows: both the process's environment
// block, which a started program receives, and the C runtime's copy of it.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  std::optional<std::string> taken;
  const DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size > 1) {
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(name, value.data(), size);
    if (length > 0 && length < size) {
      value.resize(length);
      taken = std::move(value);
    }
  }
  SetEnvironmentVariableA(name, nullptr);
  _putenv_s(name, "");
  return taken;
}

void ProtectProcessMemory() {}

}  // namespace platform
