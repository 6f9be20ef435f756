// The confinement of the file work to the application directory on POSIX. A path is judged
// by where it really leads: realpath of the path, or of its folder when the name does not
// exist yet (the name is then made in that folder, never through a link, see
// CreateReplacementFile). What a descriptor opened is read from /proc/self/fd.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/path_under.h"
#include "platform/posix/confinement.h"

namespace platform {
namespace {

struct Confinement {
  std::string dir;   // as the run names it, without a final '/' ("" for "/")
  std::string real;  // where it really is, without a final '/' ("" for "/")
  bool on = false;
};

Confinement& Confined() {
  static Confinement confinement;
  return confinement;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out(real);
  free(real);
  return out;
}

// Whether `path` names something under the confined directory, by its text.
bool NamesConfined(const std::string& path) {
  const Confinement& c = Confined();
  return c.on && PathIsUnder<char>(path, c.dir, '/');
}

bool RealInside(const std::string& real) {
  const Confinement& c = Confined();
  return !real.empty() && PathIsUnder<char>(real, c.real, '/');
}

}  // namespace

void ConfineFilesTo(const std::string& dir) {
  Confinement& c = Confined();
  if (dir.empty()) {
    c = Confinement{};
    return;
  }
  c.dir = dir;
  while (!c.dir.empty() && c.dir.back() == '/') c.dir.pop_back();
  c.real = RealPath(dir);
  if (c.real == "/") c.real.clear();
  c.on = true;
}

bool InsideConfinement(const std::string& path) {
  if (!NamesConfined(path)) return true;
  const std::string real = RealPath(path);
  if (!real.empty()) return RealInside(real);
  if (errno != ENOENT) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return false;  // a link whose target is missing
  // A name not there yet: the folder it would be made in decides.
  const size_t slash = path.find_last_of('/');
  return RealInside(RealPath(slash == std::string::npos ? "." : path.substr(0, slash + 1)));
}

namespace posix {

bool OpenedInsideConfinement(const std::string& path, int fd) {
  if (!NamesConfined(path)) return true;
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(proc.c_str(), link, sizeof link - 1);
  if (length <= 0) return false;
  return RealInside(std::string(link, static_cast<size_t>(length)));
}

}  // namespace posix
}  // namespace platform
