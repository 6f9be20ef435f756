// Starting another program with the shell's "open" verb, shown normally, with no owner
// window. The result is never examined by the updater, but it is reported for tests.
//
// A bare file name (no directory) is resolved as Windows resolves it: the current
// directory of this process first, then the search path. `directory`, when not empty,
// becomes the started program's working directory; otherwise it inherits ours.
#ifndef VANDREL_PLATFORM_SHELL_H_
#define VANDREL_PLATFORM_SHELL_H_

#include <string>

namespace platform {

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  virtual ~Shell() = default;

  // Starts `file` with the blank-separated `parameters` (empty for none) in `directory`.
  // Does not wait for the program. Returns true when it was started.
  virtual bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                                const std::string& directory) = 0;
};

// The backend's implementation for this process.
Shell& DefaultShell();

}  // namespace platform

#endif  // VANDREL_PLATFORM_SHELL_H_
