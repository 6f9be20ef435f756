// The lock of an application directory: one holder at a time, within a process and across
// processes, and a holder that is killed leaves the directory free.
#include "platform/directory_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(DirectoryLockTest, OneHolderAtATimeAndFreeAgainOnRelease) {
  test_support::TempDir dir;
  test_support::TempDir other;
  auto first = std::make_unique<platform::DirectoryLock>(dir.path());
  ASSERT_TRUE(first->Held());
  EXPECT_FALSE(platform::DirectoryLock(dir.path()).Held());
  // Another spelling of the same directory meets the same lock; another directory does not.
  EXPECT_FALSE(platform::DirectoryLock(dir.path() + "./").Held());
  EXPECT_TRUE(platform::DirectoryLock(other.path()).Held());
  first.reset();
  EXPECT_TRUE(platform::DirectoryLock(dir.path()).Held());
}

TEST(DirectoryLockTest, AKilledHolderLeavesTheDirectoryFree) {
  test_support::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::DirectoryLock lock(dir.path());
    const char answer = lock.Held() ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  EXPECT_EQ(answer, 'y');
  EXPECT_FALSE(platform::DirectoryLock(dir.path()).Held());
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(platform::DirectoryLock(dir.path()).Held());
}

}  // namespace
