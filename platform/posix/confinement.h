// The confinement of files.h on POSIX, for the backend's own use after an open.
#ifndef VANDREL_PLATFORM_POSIX_CONFINEMENT_H_
#define VANDREL_PLATFORM_POSIX_CONFINEMENT_H_

#include <string>

namespace platform::posix {

// Whether the descriptor `fd`, opened by the name `path`, is a file that really lies in
// the confined directory, when `path` names something there (true otherwise). Checked on
// what was opened, so that a link put in place between the check of the name and the open
// is caught as well.
bool OpenedInsideConfinement(const std::string& path, int fd);

}  // namespace platform::posix

#endif  // VANDREL_PLATFORM_POSIX_CONFINEMENT_H_
