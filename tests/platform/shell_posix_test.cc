// The POSIX backend's "open": bare names resolved in the current directory, then along
// PATH; the given working directory; parameters; a failed start reported.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/shell.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::WriteFile;

// Each test gets folders here, bin and work in a scratch directory, and starts with the current
// directory and PATH saved so that the destructor can put both back after the test has changed
// them.
class ShellTest : public testing::Test {
 protected:
  ShellTest() {
    char buffer[4096];
    // When getcwd fails, "/" is kept instead, so the destructor still has a directory to return
    // to.
    saved_cwd_ = getcwd(buffer, sizeof buffer) ? buffer : "/";
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    std::filesystem::create_directory(dir.File("here"));
    std::filesystem::create_directory(dir.File("bin"));
    std::filesystem::create_directory(dir.File("work"));
  }
  ~ShellTest() override {
    // Restoring in the destructor also covers a test that a failed ASSERT ended early; a failed
    // chdir is reported as a test failure instead of escaping the destructor.
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot restore the directory";
    setenv("PATH", saved_path_.c_str(), 1);
  }

  // A stand-in program that records who it is, its arguments and its working directory.
  void Program(const std::string& path, const std::string& who) {
    // The script writes one line, "who|arguments|pwd", into the record file, so a single read
    // checks which copy ran, what $* joined and where it ran; for example "current|-h|<here>\n".
    WriteFile(path, "#!/bin/sh\nprintf '%s|%s|%s\\n' '" + who + "' \"$*\" \"$(pwd)\" > '" +
                        dir.File("record") + "'\n");
    chmod(path.c_str(), 0755);
  }

  // The record the program left, waiting a little for the detached start.
  std::string Record() {
    // The start is detached, so the call may return before the record exists: this polls up to 300
    // times at 10 ms, about three seconds.
    for (int i = 0; i < 300 && !FileExists(dir.File("record")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The redirect creates the file before printf fills it, so a short extra wait lets the line be
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return FileExists(dir.File("record")) ? ReadFile(dir.File("record")) : "<none>";
  }

  platform::Shell& shell = platform::DefaultShell();
  test_support::TempDir dir;
  std::string saved_cwd_, saved_path_;
};

// Both folders hold a vandex.exe, and bin is first on PATH; the record must still name "current".
TEST_F(ShellTest, BareNameFromTheCurrentDirectoryBeforeThePath) {
  Program(dir.File("here/vandex.exe"), "current");
  Program(dir.File("bin/vandex.exe"), "path");
  ASSERT_EQ(chdir(dir.File("here").c_str()), 0);
  setenv("PATH", (dir.File("bin") + ":" + saved_path_).c_str(), 1);
  EXPECT_TRUE(shell.ShellExecuteOpen("vandex.exe", "-h", ""));
  std::string here = std::filesystem::canonical(dir.File("here")).string();
  EXPECT_EQ(Record(), "current|-h|" + here + "\n");
}

TEST_F(ShellTest, BareNameAlongThePath) {
  Program(dir.File("bin/vandex.exe"), "path");
  ASSERT_EQ(chdir(dir.File("here").c_str()), 0);
  setenv("PATH", (dir.File("bin") + ":" + saved_path_).c_str(), 1);
  EXPECT_TRUE(shell.ShellExecuteOpen("vandex.exe", "-h", ""));
  EXPECT_EQ(Record().substr(0, 8), "path|-h|");
}

TEST_F(ShellTest, FullPathWithWorkingDirectoryAndNoParameters) {
  Program(dir.File("here/vandex.exe"), "full");
  // An empty parameter string leaves $* empty, hence the two bars side by side.
  EXPECT_TRUE(shell.ShellExecuteOpen(dir.File("here/vandex.exe"), "", dir.File("work")));
  std::string work = std::filesystem::canonical(dir.File("work")).string();
  EXPECT_EQ(Record(), "full||" + work + "\n");
}

TEST_F(ShellTest, FailedStartsAreReported) {
  ASSERT_EQ(chdir(dir.File("here").c_str()), 0);
  setenv("PATH", dir.File("bin").c_str(), 1);
  EXPECT_FALSE(shell.ShellExecuteOpen("vandex.exe", "-h", ""));
  WriteFile(dir.File("here/plain.exe"), "not a program");
  EXPECT_FALSE(shell.ShellExecuteOpen(dir.File("here/plain.exe"), "", ""));
  Program(dir.File("here/vandex.exe"), "x");
  EXPECT_FALSE(shell.ShellExecuteOpen(dir.File("here/vandex.exe"), "", dir.File("missing")));
  EXPECT_EQ(Record(), "<none>");
}

}  // namespace
