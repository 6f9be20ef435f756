// Taking a variable out of the environment on POSIX: the C library's environment is the
// one a started program receives.
#include <cstdlib>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  std::optional<std::string> taken;
  if (value != nullptr && *value != '\0') taken = value;
  if (value != nullptr) unsetenv(name);
  return taken;
}

}  // namespace platform
