// The POSIX backend's files with Windows semantics: renames never replace, the executable
// of a live process cannot be deleted, copies replace unless told not to.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::ReadFile;
using test_support::WriteFile;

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
  EXPECT_FALSE(files.DeleteFile(exe));
  EXPECT_TRUE(FileExists(exe));

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(files.DeleteFile(exe));
  EXPECT_FALSE(FileExists(exe));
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
