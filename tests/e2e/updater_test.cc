// The built `update` program in a fresh application directory: each start-up argument,
// the gate, the news gate, a halted run, a failure that escapes the run, the print library
// fallback, and the start of a stand-in main application that records its arguments and
// working directory.
//
// The databases come from the whole-run fixture (an old installation that every step can
// work on); the settings files are written by each test.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_lock.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::FileExists;
using test_support::ReadFile;
using test_support::WriteFile;

struct Result {
  bool ended = false;  // within the time limit
  int exit_code = -1;
  std::string stderr_text;
};

class UpdaterTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VANDREL_BIN_DIR");
    if (bin == nullptr || !fs::exists(fs::path(bin) / "update")) {
      GTEST_SKIP() << "the built update program is not available (VANDREL_BIN_DIR)";
    }
    // The test build, whose timers take VANDREL_TIMER_INTERVAL_MS.
    fs::copy_file(fs::path(bin) / "update_test_build", app.File("update"));
    chmod(app.File("update").c_str(), 0755);
    shipped_ = (fs::path(bin) / "update").string();
    fs::create_directories(home.File("config"));
  }

  // The databases of an old installation, with backup.dba under `backup_password`.
  void Databases(const std::string& backup_password = test_support::BackupPassword()) {
    auto passwords = test_support::DefaultPasswords();
    passwords["backup.dba"] = backup_password;
    test_support::MakeInstallation(app.path(), "full_run", passwords);
  }

  // A stand-in main application: appends "<who>|<arguments>|<working directory>" to the
  // record in the test's own folder.
  void StandIn(const std::string& path, const std::string& who) {
    WriteFile(path, "#!/bin/sh\nprintf '%s|%s|%s\\n' '" + who + "' \"$*\" \"$(pwd)\" >> '" +
                        Record() + "'\n");
    chmod(path.c_str(), 0755);
  }

  std::string Record() const { return home.File("started.txt"); }

  // Starts the copied updater with `args` from `cwd` (the application directory when
  // empty), its standard error going to a file of the test's; returns its process.
  pid_t Start(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
              std::string cwd = "") {
    if (cwd.empty()) cwd = app.path();
    env.emplace("XDG_CONFIG_HOME", home.File("config"));
    env.emplace("VANDREL_TIMER_INTERVAL_MS", "40");
    const std::string err = home.File("stderr.txt");
    pid_t child = fork();
    if (child == 0) {
      unsetenv("VANDREL_BACKUP_PASSWORD");
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      std::string program = program_.empty() ? app.File("update") : program_;
      argv.push_back(program.data());
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return child;
  }

  // Runs the copied updater as Start does and waits for it to end, at most `limit`.
  Result Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
             std::string cwd = "", std::chrono::seconds limit = std::chrono::seconds(30)) {
    const pid_t child = Start(args, std::move(env), std::move(cwd));
    const std::string err = home.File("stderr.txt");
    Result result;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) {
        result.ended = true;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (result.ended && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.stderr_text = FileExists(err) ? ReadFile(err) : "";
    return result;
  }

  // The starts the stand-ins recorded. A start happens before the updater ends, but the
  // started program runs on its own: wait a little for it.
  std::vector<std::string> Starts(size_t expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 5 : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> lines;
    while (true) {
      lines.clear();
      if (FileExists(Record())) {
        std::string text = ReadFile(Record());
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
          lines.push_back(text.substr(start, end - start));
        }
      }
      if (lines.size() >= expected || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lines;
  }

  // The directory as the started program's pwd shows it (no trailing separator).
  static std::string Pwd(const std::string& dir) { return fs::canonical(dir).string(); }

  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  test_support::TempDir app{"vandrel-app-"};
  test_support::TempDir home{"vandrel-home-"};
  std::string shipped_;  // the shipped program, without the test build's timer hook
  std::string program_;  // the program Run starts, when not the copied test build
};

// A test name from a start argument: letters and digits kept, anything else as "_".
std::string ParamName(const std::string& param) {
  if (param.empty()) return "NoArgument";
  std::string name = "Arg";
  for (char c : param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

constexpr char kNotice[] = "[news]\r\nitem=100\r\n[login]\r\nupdate=0\r\n";

TEST_F(UpdaterTest, NoArgumentUpgradesAtOnceBesideTheRunningExecutable) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.exe"), "old");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(Starts(0).empty());
  // The gate opened at once: the old executable stays, the delivery is not swapped in.
  EXPECT_TRUE(Has(ReadFile(app.File("vandex.exe")), "'old'"));
  EXPECT_TRUE(FileExists(app.File("vandex.dll")));
  // The run went through the settings files.
  EXPECT_TRUE(Has(ReadFile(app.File("notice.ini")), "update=1"));
}

TEST_F(UpdaterTest, WatchdogStartsTheMainApplicationByBareNameWithH) {
  test_support::TempDir elsewhere{"vandrel-cwd-"};
  StandIn(elsewhere.File("vandex.exe"), "current directory");
  StandIn(app.File("vandex.exe"), "application directory");
  StandIn(app.File("vandex.dll"), "delivered");
  WriteFile(app.File("notice.ini"), kNotice);
  Result r = Run({"2322"}, {}, elsewhere.path());
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"current directory|-h|" + Pwd(elsewhere.path())});
  // AppDir is never used: nothing in the application directory changed.
  EXPECT_TRUE(FileExists(app.File("vandex.dll")));
  EXPECT_EQ(ReadFile(app.File("notice.ini")), kNotice);
}

// FIFOs where the run reads files (the regional store, notice.ini, vsxut.dba, the help
// page) hold nothing up: they read as missing, in watchdog mode as in an upgrade, where a
// write into one then fails like any failed INI write.
TEST_F(UpdaterTest, FifosInPlaceOfTheFilesReadDoNotHang) {
  fs::create_directories(home.File("config/Vandrel"));
  ASSERT_EQ(mkfifo(home.File("config/Vandrel/international.ini").c_str(), 0644), 0);
  StandIn(app.File("vandex.exe"), "main");
  Result watchdog = Run({"2322"}, {}, "", std::chrono::seconds(10));
  ASSERT_TRUE(watchdog.ended);
  EXPECT_EQ(watchdog.exit_code, 0);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"main|-h|" + Pwd(app.path())});

  Databases();
  fs::remove(app.File("vandex.exe"));
  fs::create_directories(app.File("help"));
  for (const char* name : {"notice.ini", "vsxut.dba", "help/help.html"}) {
    ASSERT_EQ(mkfifo(app.File(name).c_str(), 0644), 0) << name;
  }
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result upgrade = Run({"9800"}, {}, "", std::chrono::seconds(10));
  ASSERT_TRUE(upgrade.ended);
  EXPECT_EQ(upgrade.exit_code, 0);
  EXPECT_TRUE(Has(upgrade.stderr_text, "Unable to write to")) << upgrade.stderr_text;
}

// A second updater started while one works in the directory (here the test holds the
// directory's lock as the first would) ends at once: no file swapped or written, nothing
// started.
TEST_F(UpdaterTest, SecondUpdaterInTheSameDirectoryEndsAtOnceChangingNothing) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  const std::string order = ReadFile(app.File("order.dba"));
  Result r;
  {
    platform::DirectoryLock first(app.path());
    ASSERT_TRUE(first.Held());
    r = Run({"9800"}, {}, "", std::chrono::seconds(10));
  }
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Starts(0).empty());
  EXPECT_TRUE(FileExists(app.File("vandex.dll")));
  EXPECT_FALSE(FileExists(app.File("vandex.exe")));
  EXPECT_EQ(ReadFile(app.File("notice.ini")), kNotice);
  EXPECT_FALSE(FileExists(app.File("vsxut.dba")));
  EXPECT_EQ(ReadFile(app.File("order.dba")), order);
  // Once the directory is free, the same start upgrades it.
  Result again = Run({"9800"});
  ASSERT_TRUE(again.ended);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
}

TEST_F(UpdaterTest, UpgradeSwapsTheExecutableAndStartsItInAppDir) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  WriteFile(app.File("noticet.ini"), "[news]\r\nitem=120\r\n");
  StandIn(app.File("vandex.exe"), "old");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  // The shipped program, with its real 300 ms timers: it takes no timing from the
  // environment, not even when the test build's variable is set.
  fs::copy_file(shipped_, app.File("update"), fs::copy_options::overwrite_existing);
  auto begin = std::chrono::steady_clock::now();
  Result r = Run({"9810"}, {{"VANDREL_TIMER_INTERVAL_MS", "1"}});
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
  EXPECT_FALSE(FileExists(app.File("vandex.dll")));
  EXPECT_FALSE(FileExists(app.File("noticet.ini")));
  EXPECT_EQ(ReadFile(app.File("notice.ini")), "[news]\r\nitem=120\r\n");
  // Gate (two ticks: delete, then open), then four relaunch ticks: at least 6 × 300 ms.
  EXPECT_GE(took, std::chrono::milliseconds(1800));
}

struct NewsCase {
  const char* param;
  bool started;
  bool run_went_on;
};

void PrintTo(const NewsCase& c, std::ostream* os) { *os << '"' << c.param << '"'; }

class NewsGateTest : public UpdaterTest, public testing::WithParamInterface<NewsCase> {};

TEST_P(NewsGateTest, StopsTheRunForTheRelaunchAndPlainModes) {
  Databases();
  WriteFile(app.File("notice.ini"), "[news]\r\nitem=731\r\n");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  std::vector<std::string> args;
  if (*GetParam().param) args.push_back(GetParam().param);
  Result r = Run(args);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  std::vector<std::string> expected;
  if (GetParam().started) expected.push_back("new||" + Pwd(app.path()));
  EXPECT_EQ(Starts(expected.size()), expected);
  // The update marker is written only when the settings step goes on past the gate.
  EXPECT_EQ(Has(ReadFile(app.File("notice.ini")), "update=1"), GetParam().run_went_on);
  EXPECT_EQ(FileExists(app.File("vsxut.dba")), GetParam().run_went_on);
}

INSTANTIATE_TEST_SUITE_P(Params, NewsGateTest,
                         testing::Values(NewsCase{"9810", true, false},
                                         NewsCase{"9800", true, true}, NewsCase{"", false, false}),
                         [](const testing::TestParamInfo<NewsCase>& p) {
                           return ParamName(p.param.param);
                         });

TEST_F(UpdaterTest, MissingBackupDatabaseHaltsTheRunButFinishesTheSwaps) {
  Databases();
  fs::remove(app.File("backup.dba"));
  WriteFile(app.File("notice.ini"), kNotice);
  WriteFile(app.File("noticet.ini"), "[news]\r\nitem=120\r\n");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9800"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(Starts(0).empty());
  EXPECT_EQ(ReadFile(app.File("notice.ini")), "[news]\r\nitem=120\r\n");
  EXPECT_TRUE(FileExists(app.File("vandex.exe")));
  // The order database steps after the halt did not run: table itemp was not made.
  auto order = test_support::OpenDatabase(app.File("order.dba"));
  EXPECT_TRUE(test_support::Fails(*order, "select * from itemp"));
}

// A database of the installation that is a link: one that leads out of the application
// directory is a database the run cannot open, with the result the run gives such a file;
// the file it leads to is neither read nor written. One that stays inside is used.
struct DatabaseLinkCase {
  const char* name;
  const char* database;  // the database that becomes a link
  bool out;              // the link leads out of the application directory
  // What the run then gives: it halts at the backup database's probe, a failure outside
  // every guard ends it at the template check, or it completes and starts the application.
  enum { kHalts, kFailsUnguarded, kCompletes } outcome;
};

void PrintTo(const DatabaseLinkCase& c, std::ostream* os) { *os << c.name; }

class DatabaseLinkTest : public UpdaterTest,
                         public testing::WithParamInterface<DatabaseLinkCase> {};

TEST_P(DatabaseLinkTest, RunOpensOnlyDatabasesThatStayInside) {
  const DatabaseLinkCase& c = GetParam();
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  WriteFile(app.File("noticet.ini"), "[news]\r\nitem=120\r\n");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  // The database moves to where the link leads: another folder, or a folder inside.
  test_support::TempDir elsewhere("vandrel-elsewhere-");
  const std::string moved =
      c.out ? elsewhere.File(c.database) : app.File(std::string("data/") + c.database);
  fs::create_directories(fs::path(moved).parent_path());
  fs::rename(app.File(c.database), moved);
  fs::create_symlink(moved, app.File(c.database));
  const std::string before = ReadFile(moved);

  Result r = Run({"9800"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  switch (c.outcome) {
    case DatabaseLinkCase::kHalts:
      // As for a missing backup database: no later statement, the swaps, no start.
      EXPECT_EQ(r.stderr_text, "");
      EXPECT_TRUE(Starts(0).empty());
      EXPECT_EQ(ReadFile(app.File("notice.ini")), "[news]\r\nitem=120\r\n");
      EXPECT_TRUE(test_support::Fails(*test_support::OpenDatabase(app.File("order.dba")),
                                      "select * from itemp"));
      break;
    case DatabaseLinkCase::kFailsUnguarded:
      // As for a missing order database: the failure is reported, the run stops there.
      EXPECT_EQ(r.stderr_text.rfind("Tolmaris: ", 0), 0u) << r.stderr_text;
      EXPECT_TRUE(Starts(0).empty());
      EXPECT_EQ(ReadFile(app.File("notice.ini")), kNotice);
      break;
    case DatabaseLinkCase::kCompletes:
      EXPECT_EQ(r.stderr_text, "");
      EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
      if (c.out) {
        // Nothing of the catalogue reached the order database (a run imports zdy-2 by an
        // "in '...'" clause, rmnew0 once the sync has read the catalogue's rows).
        auto order = test_support::OpenDatabase(app.File("order.dba"));
        EXPECT_EQ(test_support::Scalar(
                      *order, "select count(*) from report where id='zdy-2' or id='rmnew0'"),
                  "0");
      }
      break;
  }
  EXPECT_TRUE(fs::is_symlink(app.File(c.database)));
  if (c.out) {
    // Not a byte changed, and no journal or other file made beside it.
    EXPECT_EQ(ReadFile(moved), before);
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) {
      static_cast<void>(entry);
      ++entries;
    }
    EXPECT_EQ(entries, 1);
  } else {
    EXPECT_NE(ReadFile(moved), before) << "the run did not work on the linked database";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, DatabaseLinkTest,
    testing::Values(
        DatabaseLinkCase{"BackupLinkedOut", "backup.dba", true, DatabaseLinkCase::kHalts},
        DatabaseLinkCase{"OrderLinkedOut", "order.dba", true, DatabaseLinkCase::kFailsUnguarded},
        // Attached by the template import, then the connection of the template sync.
        DatabaseLinkCase{"CatalogueLinkedOut", "report.dbn", true, DatabaseLinkCase::kCompletes},
        DatabaseLinkCase{"BackupLinkedInside", "backup.dba", false, DatabaseLinkCase::kCompletes},
        DatabaseLinkCase{"OrderLinkedInside", "order.dba", false, DatabaseLinkCase::kCompletes}),
    [](const testing::TestParamInfo<DatabaseLinkCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(UpdaterTest, BackupPasswordComesFromTheEnvironment) {
  Databases("s3cret");
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9800"}, {{"VANDREL_BACKUP_PASSWORD", "s3cret"}});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
  EXPECT_FALSE(Has(r.stderr_text, "s3cret"));
  // The run went on past the probe, and made the table reserved for the relaunch modes.
  auto order = test_support::OpenDatabase(app.File("order.dba"));
  EXPECT_FALSE(test_support::Fails(*order, "select * from sendn"));
}

// A password with blanks at its ends, quotes and ';', in a directory holding ';', reaches
// the engine exactly; the relaunched program does not inherit the variable.
TEST_F(UpdaterTest, BackupPasswordReachesTheEngineButNoStartedProgram) {
  const std::string dir = app.File("shop;one") + "/";
  fs::create_directories(dir);
  fs::copy_file(app.File("update"), dir + "update");
  const std::string password = " s3;'c\"t ";
  auto passwords = test_support::DefaultPasswords();
  passwords["backup.dba"] = password;
  test_support::MakeInstallation(dir, "full_run", passwords);
  WriteFile(dir + "notice.ini", kNotice);
  // The stand-in records its ignored signals, then the variable.
  WriteFile(dir + "vandex.dll",
            "#!/bin/sh\nsed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '" + Record() +
                ".sig'\nprintf '%s\\n' \"${VANDREL_BACKUP_PASSWORD-unset}\" >> '" + Record() +
                "'\n");
  chmod((dir + "vandex.dll").c_str(), 0755);
  WriteFile(dir + "print.dll", "p");
  program_ = dir + "update";
  Result r = Run({"9800"}, {{"VANDREL_BACKUP_PASSWORD", password}}, dir);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(Starts(1), std::vector<std::string>{"unset"});
  // The updater ignores SIGPIPE; the program it started has the default action back.
  const std::string ignored = ReadFile(Record() + ".sig");
  ASSERT_FALSE(ignored.empty());
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
  // The run went on past the backup probe and the order steps, to the end.
  auto order = test_support::OpenDatabase(dir + "order.dba");
  EXPECT_FALSE(test_support::Fails(*order, "select * from sendn"));
}

// The password is gone from what the system shows of the updater's environment while it
// runs (/proc/<pid>/environ shows the texts the process started with, whatever it removes
// from its environment later).
TEST_F(UpdaterTest, BackupPasswordLeavesTheEnvironmentTheProcessStartedWith) {
  Databases("Kq7-environ-secret");
  StandIn(app.File("vandex.exe"), "old");
  StandIn(app.File("vandex.dll"), "new");
  // The old executable held open: the gate stays closed, and the updater keeps waiting.
  const int held = open(app.File("vandex.exe").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string trace = home.File("trace.txt");
  const pid_t child = Start(
      {"9800"}, {{"VANDREL_BACKUP_PASSWORD", "Kq7-environ-secret"}, {"VANDREL_TRACE", trace}});
  bool waiting = false;
  for (int i = 0; i < 500 && !waiting; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waiting = FileExists(trace) && Has(ReadFile(trace), "gate closed");
  }
  const std::string environ = ReadFile("/proc/" + std::to_string(child) + "/environ");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(held);
  ASSERT_TRUE(waiting) << "the updater did not reach its gate";
  EXPECT_TRUE(Has(environ, "VANDREL_TIMER_INTERVAL_MS=40"));
  EXPECT_FALSE(Has(environ, "Kq7-environ-secret"));
}

// A variable set to the empty text counts as unset: the build's password applies.
TEST_F(UpdaterTest, EmptyBackupPasswordVariableCountsAsUnset) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9800"}, {{"VANDREL_BACKUP_PASSWORD", ""}});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
}

TEST_F(UpdaterTest, WrongBackupPasswordHaltsWithoutStart) {
  Databases("s3cret");
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9800"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(Starts(0).empty());
}

TEST_F(UpdaterTest, FailureOutsideEveryGuardIsReportedAndNothingStarts) {
  // No order.dba: the template check query cannot be opened.
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9810"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text.rfind("Tolmaris: ", 0), 0u) << r.stderr_text;
  EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1);
  EXPECT_FALSE(Has(r.stderr_text, "Provider="));
  EXPECT_TRUE(Starts(0).empty());
  // The run stopped before the settings files.
  EXPECT_EQ(ReadFile(app.File("notice.ini")), kNotice);
}

// A failure report written to a standard error that nobody reads any more does not kill
// the updater: it ends with exit code 0 all the same.
TEST_F(UpdaterTest, FailureReportOnAClosedPipeStillEndsWithZero) {
  WriteFile(app.File("notice.ini"), kNotice);  // no order.dba: a failure outside every guard
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], STDERR_FILENO);
    setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
    setenv("VANDREL_TIMER_INTERVAL_MS", "40", 1);
    if (chdir(app.path().c_str()) != 0) _exit(126);
    std::string program = app.File("update");
    char* argv[] = {program.data(), const_cast<char*>("9810"), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the updater did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(UpdaterTest, OldPrintLibraryStandsInFromTheThirtySixthTick) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("printold.dll"), "old print");
  Result r = Run({"9800"}, {{"VANDREL_TIMER_INTERVAL_MS", "20"}});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(Starts(1), std::vector<std::string>{"new||" + Pwd(app.path())});
  EXPECT_EQ(ReadFile(app.File("print.dll")), "old print");
  EXPECT_FALSE(FileExists(app.File("printold.dll")));
}

// A run started again after an earlier one had already swapped vandex.dll in (it was
// ended past the swap): no delivery waits, so the installed vandex.exe stays and is
// started as usual, instead of being deleted at the gate and waited for in vain.
TEST_F(UpdaterTest, RunAgainWithoutDeliveryKeepsAndStartsTheApplication) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.exe"), "installed");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"9800"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(Starts(1), std::vector<std::string>{"installed||" + Pwd(app.path())});
  EXPECT_TRUE(Has(ReadFile(app.File("vandex.exe")), "'installed'"));
}

TEST_F(UpdaterTest, OtherArgumentReplacesTheExecutableWithoutRelaunch) {
  Databases();
  WriteFile(app.File("notice.ini"), kNotice);
  StandIn(app.File("vandex.exe"), "old");
  StandIn(app.File("vandex.dll"), "new");
  WriteFile(app.File("print.dll"), "p");
  Result r = Run({"5"});
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(Starts(0).empty());
  EXPECT_TRUE(Has(ReadFile(app.File("vandex.exe")), "'new'"));
  EXPECT_FALSE(FileExists(app.File("vandex.dll")));
  EXPECT_TRUE(Has(ReadFile(app.File("notice.ini")), "update=1"));
  // The order schema step ran, without the statements reserved for "9810" and "9800".
  auto order = test_support::OpenDatabase(app.File("order.dba"));
  EXPECT_FALSE(test_support::Fails(*order, "select * from itemp"));
  EXPECT_TRUE(test_support::Fails(*order, "select * from sendn"));
}

}  // namespace
