// Taking a variable out of the environment on POSIX: the C library's environment is the
// one a started program receives; the texts the process started with are also what
// /proc/<pid>/environ shows, for as long as the process lives, so a taken value is wiped
// there too.
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

namespace platform {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  char* value = std::getenv(name);
  std::optional<std::string> taken;
  if (value != nullptr && *value != '\0') taken = value;
  if (value != nullptr) {
    // The value's bytes in place, then the entry out of the list; unsetenv alone leaves
    // the text where it was.
    std::memset(value, 0, std::strlen(value));
    unsetenv(name);
  }
  return taken;
}

void ProtectProcessMemory() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace platform
