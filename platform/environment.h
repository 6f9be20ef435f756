// The process's environment, as far as the updater reads it at start-up.
#ifndef VANDREL_PLATFORM_ENVIRONMENT_H_
#define VANDREL_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace platform {

// Reads the variable `name` and removes it from this process's environment, so that no
// program this process starts later inherits it (the way to read a secret). The value is
// also wiped from the memory the environment came in, which the system shows to other
// processes of the same user (on Linux /proc/<pid>/environ, for the process's whole life;
// on Windows the process's environment block). Returns the value exactly as it was set,
// or nullopt when the variable is not set or set to the empty text.
// REQUIRES: the environment's texts are writable (as the ones a process starts with are).
std::optional<std::string> TakeEnvironmentVariable(const char* name);

// Keeps the process's memory, and the secrets it will hold, out of core dumps and away
// from debuggers of the same user: on Linux the process is made not dumpable. Nothing to
// do on Windows, where the updater writes no dump.
void ProtectProcessMemory();

}  // namespace platform

#endif  // VANDREL_PLATFORM_ENVIRONMENT_H_
