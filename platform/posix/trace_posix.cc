// The trace file on POSIX: one write(2) per line on a descriptor opened for appending, so
// a killed process leaves every line written before it. The descriptor is non-blocking and only a
// regular file or a terminal-like device is taken: a pipe could stall the run or end it by SIGPIPE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/trace.h"

namespace platform {

namespace {

class PosixTraceFile final : public TraceSink {
 public:
  explicit PosixTraceFile(int fd) : fd_(fd) {}
  ~PosixTraceFile() override { close(fd_); }

  void Append(std::string_view line) override {
    std::string text(line);
    text += '\n';
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // full disk, or a device that takes nothing now: the line is lost
      done += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<TraceSink> OpenTraceFile(const std::string& path, std::string* why) {
  int fd =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    *why = "not a regular file";
    return nullptr;
  }
  return std::make_unique<PosixTraceFile>(fd);
}

std::string TraceFileSetting() {
  const char* path = std::getenv("VANDREL_TRACE");
  return path == nullptr ? std::string() : std::string(path);
}

void ReportTraceUnavailable(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "VANDREL_TRACE: no trace is written to %s: %s\n", path.c_str(), why.c_str());
}

}  // namespace platform
