// The whole program on an old installation: the built `update` runs with "9800" in a
// temporary application directory holding every database and settings file, and the
// databases and settings files afterwards must equal a reviewed, readable dump checked in
// under tests/fixtures/full_run. A second run on the result must equal its own dump, which
// differs from the first only where the steps repeat by design. Both runs must start the
// stand-in main application.
//
// Setting VANDREL_REGENERATE_EXPECTED=1 writes the dumps of this run over the checked-in
// ones (review the difference before committing it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/database.h"
#include "tests/support/databases.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::FixturePath;
using test_support::ReadFile;
using test_support::ShellQuoted;
using test_support::WriteExecutable;
using test_support::WriteFile;

// The stand-in main application: records each start (its name, arguments and whether it
// was started in the application directory) in `log`.
std::string StandIn(const std::string& name, const std::string& app_dir, const std::string& log) {
  return "#!/bin/sh\n"
         "if [ \"$(pwd)/\" = \"" +
         app_dir +
         "\" ]; then where=appdir; else where=elsewhere; fi\n"
         "echo \"" +
         name + " started in $where with [$*]\" >> \"" + log + "\"\n";
}

class FullUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VANDREL_BIN_DIR");
    if (bin == nullptr || !fs::exists(fs::path(bin) / "update")) {
      GTEST_SKIP() << "the built update program is not available (VANDREL_BIN_DIR)";
    }
    fs::copy_file(fs::path(bin) / "update", app_.File("update"));
    ::chmod(app_.File("update").c_str(), 0755);

    test_support::MakeOldInstallation(app_.path(), config_.path());
    WriteExecutable(app_.File("vandex.exe"), StandIn("old vandex", app_.path(), Log()));
    WriteExecutable(app_.File("vandex.dll"), StandIn("new vandex", app_.path(), Log()));
  }

  std::string Log() const { return config_.File("started.log"); }

  // Runs `update 9800` in the application directory and waits for it to end; then waits
  // a little for the stand-in it started to record its start. `environment` holds more
  // variables for the run ("NAME=value ...", quoted for the shell).
  void RunUpdate(size_t expected_starts, const std::string& environment = "") {
    std::string command = "cd " + ShellQuoted(app_.path()) +
                          " && XDG_CONFIG_HOME=" + ShellQuoted(config_.path()) + " " + environment +
                          " timeout 60 ./update 9800 >" + ShellQuoted(config_.File("stdout")) +
                          " 2>" + ShellQuoted(config_.File("stderr"));
    int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << "update failed; stderr: " << ReadFile(config_.File("stderr"));
    for (int i = 0; i < 100 && Starts().size() < expected_starts; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::vector<std::string> Starts() const {
    std::vector<std::string> lines;
    if (!test_support::FileExists(Log())) return lines;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Everything the run may change, as readable text.
  std::string Dump() const {
    return test_support::DumpInstallation(app_.path(), config_.path(),
                                          test_support::SettingsText::kReadable);
  }

  // Compares the dump with the checked-in one, or replaces the checked-in one.
  void ExpectDump(const std::string& expected_name) { ExpectReviewed(Dump(), expected_name); }

  // Compares `actual` with the checked-in tests/fixtures/full_run/<expected_name>, or
  // replaces the checked-in text.
  static void ExpectReviewed(const std::string& actual, const std::string& expected_name) {
    std::string path = FixturePath("full_run/" + expected_name);
    if (const char* regenerate = std::getenv("VANDREL_REGENERATE_EXPECTED");
        regenerate != nullptr && std::string(regenerate) == "1") {
      WriteFile(path, actual);
    }
    std::string saved = (fs::temp_directory_path() / ("vandrel-" + expected_name)).string();
    WriteFile(saved, actual);
    EXPECT_EQ(actual, ReadFile(path)) << "this run's text is in " << saved;
  }

  test_support::TempDir app_{"vandrel-app-"};
  test_support::TempDir config_{"vandrel-config-"};
};

TEST_F(FullUpgradeTest, OldInstallationTwice) {
  RunUpdate(1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []"}));
  ExpectDump("expected_first_run.txt");

  // The next release delivers its main executable again; the run repeats on the result.
  // What differs from the first dump is what the steps repeat or complete by design: the
  // template addresses and imports that needed the columns the first run added, the empty
  // did written over a missing one, the moved printed-out order deleted, the admin account
  // typed and the marketplace label of an account with a session, notice.ini marked
  // updated, and the grid columns shifted once more.
  WriteExecutable(app_.File("vandex.dll"), StandIn("newer vandex", app_.path(), Log()));
  RunUpdate(2);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []",
                                                "newer vandex started in appdir with []"}));
  ExpectDump("expected_second_run.txt");
}

// The run trace (VANDREL_TRACE) of the same run, as the reviewed trace holds it: the
// milliseconds that begin each line dropped, and the start time, the version, the end time
// and the temporary directories replaced by marks.
class WholeRunTraceTest : public FullUpgradeTest {
 protected:
  std::string Trace() const { return config_.File("trace.txt"); }

  std::string MaskedTrace() const {
    std::string masked;
    std::istringstream in(ReadFile(Trace()));
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(line, match, std::regex("([0-9]+) (.*)"))) << line;
      line = match[2];
      line = std::regex_replace(line, std::regex("^Vandrel updater .*, started .* UTC,"),
                                "Vandrel updater <version>, started <time> UTC,");
      line = std::regex_replace(line, std::regex("^end after [0-9]+ ms$"), "end after <n> ms");
      masked += line + "\n";
    }
    for (const auto& [dir, mark] :
         {std::pair(app_.path(), "<AppDir>"), std::pair(config_.path(), "<config>/")}) {
      for (size_t at = masked.find(dir); at != std::string::npos; at = masked.find(dir, at)) {
        masked.replace(at, dir.size(), mark);
      }
    }
    return masked;
  }
};

TEST_F(WholeRunTraceTest, TracesTheWholeRun) {
  RunUpdate(1, "VANDREL_TRACE=" + ShellQuoted(Trace()));
  // The trace changes nothing the run does.
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []"}));
  ExpectDump("expected_first_run.txt");
  ExpectReviewed(MaskedTrace(), "expected_trace.txt");
}

// The backup password never reaches the trace, not even through the failure of a statement
// on backup.dba: the run is given its password, and backup.dba is either made with it but
// lacks most of its tables (so statements fail on it), or made with another password (so
// the probe fails to open it and the run halts).
struct PasswordCase {
  const char* name;
  const char* file_password;
  const char* script;
  size_t starts;
};

constexpr char kRunPassword[] = "Zx9-run-secret";

class TracePasswordTest : public WholeRunTraceTest,
                          public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(TracePasswordTest, NoPasswordInTheTrace) {
  const PasswordCase& c = GetParam();
  fs::remove(app_.File("backup.dba"));
  test_support::MakeDatabase(app_.File("backup.dba"), c.file_password, c.script);

  RunUpdate(c.starts, "VANDREL_TRACE=" + ShellQuoted(Trace()) +
                          " VANDREL_BACKUP_PASSWORD=" + ShellQuoted(kRunPassword));
  const std::string trace = ReadFile(Trace());
  const size_t backup = trace.find("connect ADOQuery1 to backup.dba, with its password");
  ASSERT_NE(backup, std::string::npos) << trace;
  EXPECT_NE(trace.find("-> failed", backup), std::string::npos) << trace;

  std::string lower = trace;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* secret : {kRunPassword, c.file_password}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in\n" << trace;
  }
  for (const char* part : {"password=", "pwd=", "provider=", "data source="}) {
    EXPECT_EQ(lower.find(part), std::string::npos) << part << " in\n" << trace;
  }
}

// The password enters no traced text, so nothing is starred out: the trace of the whole run
// is the reviewed one, byte for byte apart from times and paths, whatever the password is,
// also a password that is a word of the trace (a table's name, a year of a date).
class TraceWhateverThePasswordTest : public WholeRunTraceTest,
                                     public ::testing::WithParamInterface<const char*> {};

TEST_P(TraceWhateverThePasswordTest, TraceIsTheReviewedOne) {
  fs::remove(app_.File("backup.dba"));
  test_support::MakeDatabase(app_.File("backup.dba"), GetParam(),
                             ReadFile(FixturePath("full_run/backup.dba.sql")));
  RunUpdate(1, "VANDREL_TRACE=" + ShellQuoted(Trace()) +
                   " VANDREL_BACKUP_PASSWORD=" + ShellQuoted(GetParam()));
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []"}));
  const std::string masked = MaskedTrace();
  EXPECT_TRUE(masked == ReadFile(FixturePath("full_run/expected_trace.txt")))
      << "the trace under the password '" << GetParam() << "' differs from the reviewed one";
}

INSTANTIATE_TEST_SUITE_P(Passwords, TraceWhateverThePasswordTest,
                         ::testing::Values("shou", "2010", "saddr", "order"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string("Password_") + param.param;
                         });

INSTANTIATE_TEST_SUITE_P(
    Backups, TracePasswordTest,
    ::testing::Values(PasswordCase{"MissingTables", kRunPassword,
                                   "create table shou (快递单号 varchar(50))", 1},
                      PasswordCase{"OtherPassword", "Qw7-file-secret",
                                   "create table shou (快递单号 varchar(50))", 0}),
    [](const ::testing::TestParamInfo<PasswordCase>& param) { return param.param.name; });

// A trace file that cannot be opened or written changes nothing the run does: the end
// state is the reviewed one and the main application is started. At most one line on
// standard error says that no trace is written.
struct UnwritableCase {
  const char* name;
  std::string (*path)(const test_support::TempDir& config);
  bool reported;  // whether standard error names the trace file
};

class UnwritableTraceTest : public FullUpgradeTest,
                            public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTraceTest, LeavesTheRunUnchanged) {
  const UnwritableCase& c = GetParam();
  const std::string path = c.path(config_);
  if (path == "/dev/full" && !fs::is_character_file(path)) GTEST_SKIP() << "no /dev/full";

  RunUpdate(1, "VANDREL_TRACE=" + ShellQuoted(path));
  EXPECT_EQ(Starts(), (std::vector<std::string>{"new vandex started in appdir with []"}));
  ExpectDump("expected_first_run.txt");
  const std::string errors = ReadFile(config_.File("stderr"));
  if (c.reported) {
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("VANDREL_TRACE: no trace is written to " + path + ": ", 0), 0u)
        << errors;
  } else {
    EXPECT_EQ(errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableTraceTest,
    ::testing::Values(
        UnwritableCase{
            "MissingFolder",
            [](const test_support::TempDir& config) { return config.File("missing/trace.txt"); },
            true},
        UnwritableCase{"Folder", [](const test_support::TempDir& config) { return config.path(); },
                       true},
        UnwritableCase{"FullDisk",
                       [](const test_support::TempDir&) { return std::string("/dev/full"); },
                       false}),
    [](const ::testing::TestParamInfo<UnwritableCase>& param) { return param.param.name; });

}  // namespace
