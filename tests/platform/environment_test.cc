// Reading a secret from the environment: the value is taken out of the environment and
// wiped from the memory it came in; the process is kept out of core dumps.
#include "platform/environment.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(EnvironmentTest, TakenValueIsGoneFromTheEnvironmentAndItsMemory) {
  ASSERT_EQ(setenv("VANDREL_TEST_SECRET", " s3;cret ", 1), 0);
  const char* text = std::getenv("VANDREL_TEST_SECRET");
  ASSERT_NE(text, nullptr);
  const size_t length = std::strlen(text);
  EXPECT_EQ(platform::TakeEnvironmentVariable("VANDREL_TEST_SECRET"), " s3;cret ");
  EXPECT_EQ(std::getenv("VANDREL_TEST_SECRET"), nullptr);
  EXPECT_EQ(std::string(text, length), std::string(length, '\0'));
  EXPECT_EQ(platform::TakeEnvironmentVariable("VANDREL_TEST_SECRET"), std::nullopt);
  ASSERT_EQ(setenv("VANDREL_TEST_SECRET", "", 1), 0);
  EXPECT_EQ(platform::TakeEnvironmentVariable("VANDREL_TEST_SECRET"), std::nullopt);
  EXPECT_EQ(std::getenv("VANDREL_TEST_SECRET"), nullptr);
}

TEST(EnvironmentTest, ProtectedProcessIsNotDumpable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
    platform::ProtectProcessMemory();
    const bool after = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
    _exit(before && after ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
