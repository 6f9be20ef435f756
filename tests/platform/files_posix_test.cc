// The POSIX backend's files with Windows semantics: renames never replace, the executable
// of a live process cannot be deleted, copies replace unless told not to.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::WriteFile;

// Whether process `pid` has `path` among its open files.
bool UsesFile(pid_t pid, const std::string& path) {
  std::error_code ec;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (std::filesystem::read_symlink(entry.path(), ec).string() == path) return true;
  }
  return false;
}

// While the live process `child` uses `file`, the file cannot be deleted; once the
// process is killed, it can.
void ExpectDeletableOnlyAfterKill(platform::FileSystem& files, pid_t child,
                                  const std::string& file) {
  EXPECT_FALSE(files.DeleteFile(file));
  EXPECT_TRUE(FileExists(file));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(files.DeleteFile(file));
  EXPECT_FALSE(FileExists(file));
}

class FilesTest : public testing::Test {
 protected:
  platform::FileSystem& files = platform::DefaultFileSystem();
  test_support::TempDir dir;
};

TEST_F(FilesTest, RenameMovesTheFile) {
  WriteFile(dir.File("vandex.dll"), "new");
  EXPECT_TRUE(files.RenameFile(dir.File("vandex.dll"), dir.File("vandex.exe")));
  EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "new");
  EXPECT_FALSE(FileExists(dir.File("vandex.dll")));
}

TEST_F(FilesTest, RenameNeverReplacesAnExistingTarget) {
  WriteFile(dir.File("vandex.dll"), "new");
  WriteFile(dir.File("vandex.exe"), "old");
  EXPECT_FALSE(files.RenameFile(dir.File("vandex.dll"), dir.File("vandex.exe")));
  EXPECT_EQ(ReadFile(dir.File("vandex.exe")), "old");
  EXPECT_EQ(ReadFile(dir.File("vandex.dll")), "new");
}

TEST_F(FilesTest, RenameOfAMissingSourceFails) {
  EXPECT_FALSE(files.RenameFile(dir.File("printold.dll"), dir.File("print.dll")));
  EXPECT_FALSE(FileExists(dir.File("print.dll")));
}

TEST_F(FilesTest, DeleteFailsOnMissingFilesAndDirectories) {
  EXPECT_FALSE(files.DeleteFile(dir.File("notice.ini")));
  std::filesystem::create_directory(dir.File("rept"));
  EXPECT_FALSE(files.DeleteFile(dir.File("rept")));
  EXPECT_TRUE(FileExists(dir.File("rept")));
  WriteFile(dir.File("notice.ini"), "x");
  EXPECT_TRUE(files.DeleteFile(dir.File("notice.ini")));
  EXPECT_FALSE(files.FileExists(dir.File("notice.ini")));
}

TEST_F(FilesTest, ExecutableOfARunningProcessCannotBeDeleted) {
  const std::string exe = dir.File("vandex.exe");
  ASSERT_TRUE(files.CopyFile("/bin/sleep", exe, true));
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), "vandex.exe", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the child runs the copy (its /proc entry shows the new executable).
  const std::string proc_exe = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 200; ++i) {
    std::error_code ec;
    if (std::filesystem::read_symlink(proc_exe, ec).string() == exe) break;
    usleep(10000);
  }
  ExpectDeletableOnlyAfterKill(files, child, exe);
}

// A file counts as in use, and cannot be deleted, while a live process has it open (the
// main application run as a script by its interpreter) or mapped, not only when it is a
// process's executable.
TEST_F(FilesTest, FileOpenOrMappedByALiveProcessCannotBeDeleted) {
  enum class Use { kScript, kOpen, kMapped };
  const struct {
    const char* what;
    Use use;
  } cases[] = {{"a script its shell runs", Use::kScript},
               {"a file held open", Use::kOpen},
               {"a file mapped, its descriptor closed", Use::kMapped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.File("vandex.exe");
    WriteFile(file, "#!/bin/sh\nsleep 30\n");
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      if (c.use == Use::kScript) {
        close(ready[1]);
        execl("/bin/sh", "sh", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      int fd = open(file.c_str(), O_RDONLY);
      if (fd < 0) _exit(1);
      if (c.use == Use::kMapped) {
        if (mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) _exit(1);
        close(fd);
      }
      if (write(ready[1], "r", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    if (c.use == Use::kScript) {
      // The shell has the script open once its sleep has started.
      for (int i = 0; i < 300 && !UsesFile(child, file); ++i) usleep(10000);
    } else {
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    }
    close(ready[0]);
    ExpectDeletableOnlyAfterKill(files, child, file);
  }
}

TEST_F(FilesTest, CopyReplacesTheTargetUnlessToldNotTo) {
  WriteFile(dir.File("dict.rmd"), "new dictionary");
  WriteFile(dir.File("old.rmd"), "old");
  EXPECT_FALSE(files.CopyFile(dir.File("dict.rmd"), dir.File("old.rmd"), true));
  EXPECT_EQ(ReadFile(dir.File("old.rmd")), "old");
  EXPECT_TRUE(files.CopyFile(dir.File("dict.rmd"), dir.File("old.rmd"), false));
  EXPECT_EQ(ReadFile(dir.File("old.rmd")), "new dictionary");
  EXPECT_FALSE(files.CopyFile(dir.File("missing"), dir.File("x"), false));
  EXPECT_FALSE(files.CopyFile(dir.File("dict.rmd"), dir.File("rept/dict.rmd"), false));
}

TEST(PathsTest, BackslashNamesAndDirectories) {
  EXPECT_EQ(platform::NativePath("help\\help.html"), "help/help.html");
  EXPECT_EQ(platform::NativePath("/opt/vandrel/rept\\dict.rmd"), "/opt/vandrel/rept/dict.rmd");
  EXPECT_EQ(platform::ExtractFilePath("/opt/vandrel/update"), "/opt/vandrel/");
  EXPECT_EQ(platform::ExtractFilePath("update"), "");
  EXPECT_EQ(platform::ExtractFilePath("/update"), "/");
}

}  // namespace
