// The operating system as the form, the upgrade run's gate and the relaunch controller reach
// it: files, windows and program starts. Given to the form once (FormEnvironment) and
// handed on from there; the defaults are the backend's, tests replace any of them.
#ifndef VANDREL_APP_BACKENDS_H_
#define VANDREL_APP_BACKENDS_H_

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/windows.h"

namespace app {

struct Backends {
  platform::FileSystem* files = &platform::DefaultFileSystem();
  platform::WindowSystem* windows = &platform::DefaultWindowSystem();
  platform::Shell* shell = &platform::DefaultShell();
};

}  // namespace app

#endif  // VANDREL_APP_BACKENDS_H_
