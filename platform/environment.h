// The process's environment, as far as the updater reads it at start-up.
#ifndef VANDREL_PLATFORM_ENVIRONMENT_H_
#define VANDREL_PLATFORM_ENVIRONMENT_H_

#include <optional>
#include <string>

namespace platform {

// Reads the variable `name` and removes it from this process's environment, so that no
// program this process starts later inherits it (the way to read a secret). Returns the
// value exactly as it was set, or nullopt when the variable is not set or set to the
// empty text.
std::optional<std::string> TakeEnvironmentVariable(const char* name);

}  // namespace platform

#endif  // VANDREL_PLATFORM_ENVIRONMENT_H_
