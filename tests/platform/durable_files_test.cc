// The order in which the POSIX backend's replacements reach the disk, seen through a
// recording table of system calls: an INI file's new copy, a renamed file and a copied file
// are flushed before the rename that shows them, and their folder after it; a full disk or
// a failed flush at any call leaves the old file whole and no new copy behind.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "tests/support/recording_system_calls.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::FileExists;
using test_support::FolderNames;
using test_support::ReadFileIfExists;
using test_support::RecordingSystemCalls;
using test_support::TempDir;
using test_support::WriteFile;

// One INI file as the settings step finds it: existing, missing, or reached through a link
// (the file the link names is the one replaced).
struct IniCase {
  const char* name;
  const char* before;  // nullptr: no file
  bool through_link;
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class IniReplacementTest : public testing::TestWithParam<IniCase> {
 protected:
  // Lays out the case; returns the file that holds the content.
  std::string Prepare() {
    const IniCase& c = GetParam();
    const std::string real = c.through_link ? dir_.File("real.ini") : path_;
    if (c.before != nullptr) WriteFile(real, c.before);
    if (c.through_link) std::filesystem::create_symlink(real, path_);
    return real;
  }

  TempDir dir_;
  std::string path_ = dir_.File("vsxut.dba");
};

TEST_P(IniReplacementTest, NewCopyFlushedBeforeTheRenameAndTheFolderAfter) {
  const std::string real = Prepare();
  RecordingSystemCalls calls;
  platform::TIniFile ini(path_);
  ini.WriteInteger("pacid", "f2ck2", 1);
  ini.UpdateFile();
  EXPECT_TRUE(calls.DurablyRenamed(real + ".new", real));
  EXPECT_EQ(platform::LookupProfileText(ReadFileIfExists(real).value_or(""), "pacid", "f2ck2"),
            "1");
}

// A full disk or a failing flush at each call that writes the new copy or puts it in place:
// the write fails with "Unable to write to", the old file (or its absence) stays, and no
// new copy is left behind.
TEST_P(IniReplacementTest, FailureAtAnyCallLeavesTheOldFile) {
  const struct {
    const char* entry;
    int error;
  } faults[] = {{"open", ENOSPC},  {"write", ENOSPC}, {"fsync", EIO},    {"fsync", ENOSPC},
                {"close", ENOSPC}, {"fchmod", EPERM}, {"rename", ENOSPC}};
  const std::string real = Prepare();
  const std::vector<std::string> names_before = FolderNames(dir_.path());
  for (const auto& fault : faults) {
    SCOPED_TRACE(std::string(fault.entry) + " fails: " + std::strerror(fault.error));
    // fchmod is called only when the old file exists.
    if (std::string(fault.entry) == "fchmod" && GetParam().before == nullptr) continue;
    RecordingSystemCalls calls;
    calls.FailFrom(fault.entry, 1, fault.error);
    platform::TIniFile ini(path_);
    ini.WriteInteger("pacid", "f2ck2", 1);
    EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException);
    EXPECT_EQ(ReadFileIfExists(real), GetParam().before == nullptr
                                          ? std::nullopt
                                          : std::optional<std::string>(GetParam().before));
    // The folder holds what it held: no new copy left behind, whatever its name.
    EXPECT_EQ(FolderNames(dir_.path()), names_before);
    EXPECT_EQ(calls.Count("rename", real + ".new"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IniReplacementTest,
                         testing::Values(IniCase{"Existing", "[pacid]\r\nf2ck2=0\r\n", false},
                                         IniCase{"Missing", nullptr, false},
                                         IniCase{"ThroughALink", "[pacid]\r\nf2ck2=0\r\n", true}),
                         [](const testing::TestParamInfo<IniCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

class FileSystemDurabilityTest : public testing::Test {
 protected:
  platform::FileSystem& files_ = platform::DefaultFileSystem();
  TempDir dir_;
};

// The executable swap, the print.dll fallback and the notice.ini swap are renames to a new
// name: the file's data is flushed before the rename, the folder after it. Where the file
// system cannot rename without replacing, the link that stands in for the rename is
// flushed the same way, and the folder after the old name is removed.
TEST_F(FileSystemDurabilityTest, RenameFlushesTheFileBeforeAndTheFolderAfter) {
  const std::string from = dir_.File("vandex.dll");
  const std::string to = dir_.File("vandex.exe");
  for (bool can_rename_without_replacing : {true, false}) {
    SCOPED_TRACE(can_rename_without_replacing ? "renameat2" : "link and unlink");
    WriteFile(from, "new executable");
    RecordingSystemCalls calls;
    if (!can_rename_without_replacing) calls.FailFrom("renameat2", 1, EINVAL);
    ASSERT_TRUE(files_.RenameFile(from, to));
    EXPECT_EQ(ReadFileIfExists(to).value_or(""), "new executable");
    EXPECT_FALSE(FileExists(from));
    if (can_rename_without_replacing) {
      EXPECT_TRUE(calls.DurablyRenamed(from, to));
    } else {
      const std::string source = RecordingSystemCalls::Normal(from);
      const std::string folder = RecordingSystemCalls::Normal(dir_.path());
      using Call = RecordingSystemCalls::Call;
      EXPECT_EQ(calls.calls(),
                (std::vector<Call>{{"fsync", source, ""},
                                   {"link", source, RecordingSystemCalls::Normal(to)},
                                   {"unlink", source, ""},
                                   {"fsync", folder, ""}}))
          << calls.Listing();
    }
    std::filesystem::remove(to);
  }
}

// A file whose data cannot be flushed is not renamed: the new name would show data that a
// power cut could lose.
TEST_F(FileSystemDurabilityTest, RenameOfAFileThatCannotBeFlushedIsNotMade) {
  WriteFile(dir_.File("printold.dll"), "print");
  RecordingSystemCalls calls;
  calls.FailFrom("fsync", 1, EIO);
  EXPECT_FALSE(files_.RenameFile(dir_.File("printold.dll"), dir_.File("print.dll")));
  EXPECT_TRUE(FileExists(dir_.File("printold.dll")));
  EXPECT_FALSE(FileExists(dir_.File("print.dll")));
}

// A rename onto an existing name fails before anything is flushed: a flush it cannot use
// would only slow the run.
TEST_F(FileSystemDurabilityTest, RenameOntoAnExistingNameFlushesNothing) {
  WriteFile(dir_.File("vandex.dll"), "new");
  WriteFile(dir_.File("vandex.exe"), "old");
  RecordingSystemCalls calls;
  EXPECT_FALSE(files_.RenameFile(dir_.File("vandex.dll"), dir_.File("vandex.exe")));
  EXPECT_TRUE(calls.calls().empty()) << calls.Listing();
}

// The dictionary copy replaces its target through a new copy: flushed, renamed over the old
// one, the folder flushed after.
TEST_F(FileSystemDurabilityTest, CopyIsANewCopyFlushedAndRenamedOverTheTarget) {
  std::filesystem::create_directory(dir_.File("rept"));
  WriteFile(dir_.File("dict.rmd"), "new dictionary");
  const std::string target = dir_.File("rept/dict.rmd");
  for (const bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists ? "replacing" : "creating");
    RecordingSystemCalls calls;
    ASSERT_TRUE(files_.CopyFile(dir_.File("dict.rmd"), target, false));
    EXPECT_EQ(ReadFileIfExists(target).value_or(""), "new dictionary");
    EXPECT_TRUE(calls.DurablyRenamed(target + ".new", target));
    EXPECT_FALSE(FileExists(target + ".new"));
  }
}

// A full disk or a failed flush anywhere in the copy leaves the old target and no new copy.
TEST_F(FileSystemDurabilityTest, FailedCopyLeavesTheOldTarget) {
  std::filesystem::create_directory(dir_.File("rept"));
  WriteFile(dir_.File("dict.rmd"), std::string(200000, 'd'));
  const std::string target = dir_.File("rept/dict.rmd");
  WriteFile(target, "old dictionary");
  const struct {
    const char* entry;
    int nth;
    int error;
  } faults[] = {{"open", 1, ENOSPC}, {"write", 1, ENOSPC}, {"write", 2, ENOSPC},
                {"fsync", 1, EIO},   {"close", 1, ENOSPC}, {"rename", 1, ENOSPC},
                {"fchmod", 1, EPERM}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(std::string(fault.entry) + " #" + std::to_string(fault.nth) + " fails");
    RecordingSystemCalls calls;
    calls.FailFrom(fault.entry, fault.nth, fault.error);
    EXPECT_FALSE(files_.CopyFile(dir_.File("dict.rmd"), target, false));
    EXPECT_EQ(ReadFileIfExists(target).value_or(""), "old dictionary");
    EXPECT_FALSE(FileExists(target + ".new"));
  }
}

// As Windows refuses to copy over a read-only file, a target without write permission is
// left alone, also for root, who could otherwise rename over it.
TEST_F(FileSystemDurabilityTest, ReadOnlyTargetIsNotReplaced) {
  WriteFile(dir_.File("dict.rmd"), "new dictionary");
  WriteFile(dir_.File("old.rmd"), "old");
  ASSERT_EQ(chmod(dir_.File("old.rmd").c_str(), 0444), 0);
  EXPECT_FALSE(files_.CopyFile(dir_.File("dict.rmd"), dir_.File("old.rmd"), false));
  EXPECT_EQ(ReadFileIfExists(dir_.File("old.rmd")).value_or(""), "old");
  EXPECT_FALSE(FileExists(dir_.File("old.rmd.new")));
}

}  // namespace
