// Starting a program on Linux as the shell's "open" verb does on Windows: a bare name is
// looked up in the current directory first, then along PATH; the program runs detached
// (its own session, reparented to init), in the given working directory. A pipe that
// closes on exec tells the caller whether the program really started.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file a name stands for: a name with a directory as it is; a bare name in the current
// directory, else in the directories of PATH. Empty when nothing fits.
std::string Resolve(const std::string& file) {
  if (file.find('/') != std::string::npos) return file;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    std::string here = std::string(cwd) + "/" + file;
    if (IsExecutableFile(here)) return here;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::string();
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + file;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::string();
}

std::vector<std::string> SplitParameters(const std::string& parameters) {
  std::vector<std::string> words;
  std::stringstream in(parameters);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

class PosixShell : public Shell {
 public:
  bool ShellExecuteOpen(const std::string& file, const std::string& parameters,
                        const std::string& directory) override {
    std::string program = Resolve(file);
    if (program.empty()) return false;
    // Prepared before fork: only async-signal-safe calls happen in the children.
    std::vector<std::string> words = SplitParameters(parameters);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
      close(report[0]);
      close(report[1]);
      return false;
    }
    if (child == 0) {
      close(report[0]);
      setsid();
      pid_t grandchild = fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // An ignored signal stays ignored across exec: the updater ignores SIGPIPE, the
      // program it starts must not.
      struct sigaction default_action = {};
      default_action.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &default_action, nullptr);
      int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (devnull != STDIN_FILENO) close(devnull);
      }
      int error = 0;
      if (!directory.empty() && chdir(directory.c_str()) != 0) {
        error = errno;
      } else {
        execv(program.c_str(), argv.data());
        error = errno;
      }
      ssize_t ignored = write(report[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe reaches end of file when exec succeeded; otherwise it carries the errno.
    int error = 0;
    ssize_t got;
    do {
      got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
  }
};

}  // namespace

Shell& DefaultShell() {
  static PosixShell shell;
  return shell;
}

}  // namespace platform
