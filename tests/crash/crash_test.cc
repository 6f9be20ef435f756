// The built updater killed, or refused the disk, at many points of a whole run, then run
// again to completion: the end state must equal that of an uninterrupted run, with every
// order exactly once across order.dba and backup.dba.
//
// The installation is the old one of tests/fixtures/full_run after one complete run, with
// new work for every step that writes: a delivered vandex.dll, due orders in backup.dba,
// a grid that needs its shift, region items to write, a courier list that needs its
// companion, and the user's short date format with a weekday. A run on it followed by
// another run changes nothing more (checked first), so whatever a killed run did, one
// complete run must reach the same state.
//
// Kill points: strace stops the updater with SIGKILL at the entry of its Nth call of one
// system call that changes files (write, pwrite64, fsync, fdatasync, rename, unlink, ...),
// for N spread over every call a run makes. Full-disk points: from the Nth call on, every
// write and pwrite64 fails with ENOSPC. Each point is followed by a plain run to
// completion and a comparison of the whole state (files in the directory, the tables the
// run touches, the settings files, the user's regional settings).
//
// Not part of ctest (it takes minutes): scripts/crash_test.sh runs it. Environment:
// VANDREL_BIN_DIR (the built update_test_build), VANDREL_SOURCE_DIR, VANDREL_CRASH_POINTS (kill
// points per system call, default 8; scripts/crash_test.sh asks for every point).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/support/databases.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ApplicationText;
using test_support::ShellQuoted;
using test_support::WriteExecutable;
using test_support::WriteFile;

// The system calls at whose Nth entry a run is killed.
// (openat is left out: most of its calls only read, /proc among them, and a kill before a
// file is created is a kill after the call before it.)
const std::vector<std::string> kKillCalls = {"write",     "pwrite64",  "fsync",
                                             "fdatasync", "rename",    "renameat2",
                                             "unlink",    "ftruncate", "linkat"};

void CopyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// One application directory with its own user configuration folder beside it:
// <root>/app/ and <root>/config/.
struct Installation {
  std::string root;
  std::string app() const { return root + "app/"; }
  std::string config() const { return root + "config/"; }

  // Runs `update 9800` in the directory, under `strace_options` when not empty, and waits
  // for it to end.
  void RunUpdate(const std::string& strace_options = "") const {
    std::string command = "cd " + ShellQuoted(app()) +
                          " && XDG_CONFIG_HOME=" + ShellQuoted(config()) +
                          " VANDREL_TIMER_INTERVAL_MS=10 timeout -s KILL 20 ";
    if (!strace_options.empty()) command += "strace -qq -o /dev/null " + strace_options + " ";
    command += "./update 9800 >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    static_cast<void>(status);  // a killed run ends however it ends
  }

  // Everything a run may change, the settings files byte for byte.
  std::string Dump() const {
    return test_support::DumpInstallation(app(), config(), test_support::SettingsText::kExact);
  }

  // The order numbers of both shou tables, each with how often it occurs.
  std::map<std::string, int> Orders() const {
    std::map<std::string, int> orders;
    for (const char* file : {"order.dba", "backup.dba"}) {
      if (!fs::exists(app() + file)) continue;
      auto db = test_support::OpenDatabase(
          app() + file, std::string(file) == "backup.dba" ? test_support::BackupPassword() : "");
      for (const auto& row : test_support::Rows(*db, "select 订单号 from shou")) ++orders[row[0]];
    }
    return orders;
  }
};

// The old installation after one complete run, with new work for every writing step.
void MakeInstallation(const Installation& inst) {
  const char* bin = std::getenv("VANDREL_BIN_DIR");
  ASSERT_NE(bin, nullptr) << "VANDREL_BIN_DIR names the built update_test_build";
  fs::create_directories(inst.app());
  fs::create_directories(inst.config() + "Vandrel");
  // The test build of the updater, whose timers take VANDREL_TIMER_INTERVAL_MS.
  fs::copy_file(fs::path(bin) / "update_test_build", inst.app() + "update");
  ::chmod((inst.app() + "update").c_str(), 0755);
  test_support::MakeOldInstallation(inst.app(), inst.config());
  WriteExecutable(inst.app() + "vandex.exe", "#!/bin/sh\nexit 0\n");
  WriteExecutable(inst.app() + "vandex.dll", "#!/bin/sh\nexit 0\n");
  inst.RunUpdate();

  // New work.
  WriteExecutable(inst.app() + "vandex.dll", "#!/bin/sh\necho newer >/dev/null\n");
  WriteFile(inst.app() + "vsxut.dba",
            ApplicationText("[secm]\ncount=0\n[pacid]\nf2ck2=0\n[grid]\ncol9=1\ncol10=2\n"
                            "col11=3\ncol24=5\n[sec]\ncount=4\nitem0=顺丰\nitem1=圆通电子\n"
                            "item2=中通\nitem3=韵达电子\n"));
  WriteFile(inst.config() + "Vandrel/international.ini",
            ApplicationText("[International]\nsShortDate=yyyy/M/d dddd\n"));
  auto backup =
      test_support::OpenDatabase(inst.app() + "backup.dba", test_support::BackupPassword());
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    const bool old = i % 2 == 0;
    backup->Execute(
        "insert into shou (编号, 订单号, 快递单号, 店铺, printime, outb, creatime) values (" +
        std::to_string(20000 + i) + ", 'C" + n + "', 'Y" + n + "', '小店', '" +
        (old ? "2009-03-04 05:06:07" : "2016-03-04 05:06:07") + "', 1, '" +
        (old ? "x" : "2016-03-04 05:06:07") + "')");
  }
  // Two more that stay: printed later, created at another time.
  backup->Execute(
      "insert into shou (编号, 订单号, 快递单号, 店铺, printime, outb, creatime) values "
      "(20500, 'K1', 'YK1', '小店', '2016-03-04 05:06:07', 1, '2016-03-04 05:06:08')");
}

struct Outcome {
  bool converged;
  int lost;
  int duplicated;
};

class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new test_support::TempDir("vandrel-crash-");
    prepared_ = {work_->File("prepared/")};
    MakeInstallation(prepared_);
    if (::testing::Test::HasFatalFailure()) return;
    Installation baseline{work_->File("baseline/")};
    CopyTree(prepared_.root, baseline.root);
    baseline.RunUpdate();
    expected_ = new std::string(baseline.Dump());
    expected_orders_ = new std::map<std::string, int>(baseline.Orders());
    baseline.RunUpdate();
    again_ = new std::string(baseline.Dump());

    // How often a complete run calls each system call of kKillCalls.
    Installation counted{work_->File("counted/")};
    CopyTree(prepared_.root, counted.root);
    const std::string trace = work_->File("trace.txt");
    counted.RunUpdate("-o " + ShellQuoted(trace) + " -e trace=" + [] {
      std::string set;
      for (const std::string& call : kKillCalls) set += (set.empty() ? "" : ",") + call;
      return set;
    }());
    calls_ = new std::map<std::string, int>();
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const size_t paren = line.find('(');
      if (paren != std::string::npos) ++(*calls_)[line.substr(0, paren)];
    }
  }

  static void TearDownTestSuite() {
    delete calls_;
    delete again_;
    delete expected_orders_;
    delete expected_;
    delete work_;
  }

  // Runs the prepared installation under `strace_options`, then once more to completion,
  // and compares the end state with the uninterrupted run's.
  Outcome RunPoint(const std::string& strace_options) {
    Installation inst{work_->File("point/")};
    CopyTree(prepared_.root, inst.root);
    inst.RunUpdate(strace_options);
    inst.RunUpdate();
    Outcome outcome{inst.Dump() == *expected_, 0, 0};
    const std::map<std::string, int> orders = inst.Orders();
    for (const auto& [order, count] : *expected_orders_) {
      auto it = orders.find(order);
      const int now = it == orders.end() ? 0 : it->second;
      if (now < count) outcome.lost += count - now;
      if (now > count) outcome.duplicated += now - count;
    }
    if (!outcome.converged) {
      WriteFile(work_->File("last-failed-dump.txt"), inst.Dump());
    }
    return outcome;
  }

  // The call numbers 1..count, at most `points` of them, spread evenly, first and last
  // included.
  static std::vector<int> Spread(int count, int points) {
    std::set<int> chosen;
    if (count <= 0) return {};
    if (count <= points) {
      for (int n = 1; n <= count; ++n) chosen.insert(n);
    } else {
      for (int i = 0; i < points; ++i)
        chosen.insert(1 + static_cast<int>((count - 1LL) * i / (points - 1)));
    }
    return {chosen.begin(), chosen.end()};
  }

  static int PointsPerCall() {
    const char* text = std::getenv("VANDREL_CRASH_POINTS");
    return text != nullptr && std::atoi(text) > 1 ? std::atoi(text) : 8;
  }

  static test_support::TempDir* work_;
  static Installation prepared_;
  static std::string* expected_;
  static std::string* again_;
  static std::map<std::string, int>* expected_orders_;
  static std::map<std::string, int>* calls_;
};

test_support::TempDir* CrashTest::work_ = nullptr;
Installation CrashTest::prepared_;
std::string* CrashTest::expected_ = nullptr;
std::string* CrashTest::again_ = nullptr;
std::map<std::string, int>* CrashTest::expected_orders_ = nullptr;
std::map<std::string, int>* CrashTest::calls_ = nullptr;

// The premise: a complete run on the result of a complete run changes nothing, and the
// run does the work the points interrupt.
TEST_F(CrashTest, ACompleteRunIsAFixedPoint) {
  ASSERT_NE(expected_, nullptr);
  EXPECT_EQ(*again_, *expected_);
  EXPECT_EQ(expected_orders_->count("C0"), 1u);
  EXPECT_GT(calls_->count("rename"), 0u) << "the run replaced no file";
}

TEST_F(CrashTest, KilledAtAnyWriteConvergesOnTheNextRun) {
  ASSERT_NE(expected_, nullptr);
  int points = 0, converged = 0, lost = 0, duplicated = 0;
  for (const auto& [call, count] : *calls_) {
    for (int n : Spread(count, PointsPerCall())) {
      const std::string options = "-e inject=" + call + ":signal=KILL:when=" + std::to_string(n);
      const Outcome outcome = RunPoint(options);
      ++points;
      converged += outcome.converged ? 1 : 0;
      lost += outcome.lost;
      duplicated += outcome.duplicated;
      EXPECT_TRUE(outcome.converged) << "killed at " << call << " #" << n << " of " << count
                                     << "; the dump is in " << work_->File("last-failed-dump.txt");
      EXPECT_EQ(outcome.lost, 0) << call << " #" << n;
      EXPECT_EQ(outcome.duplicated, 0) << call << " #" << n;
    }
  }
  std::printf("kill points: %d, converged: %d, orders lost: %d, orders duplicated: %d\n", points,
              converged, lost, duplicated);
  std::printf("calls of a complete run:");
  for (const auto& [call, count] : *calls_) std::printf(" %s %d", call.c_str(), count);
  std::printf("\n");
  EXPECT_GT(points, 20);
}

TEST_F(CrashTest, FullDiskFromAnyWriteConvergesOnTheNextRun) {
  ASSERT_NE(expected_, nullptr);
  int points = 0, converged = 0, lost = 0, duplicated = 0;
  const int writes = (*calls_)["write"] + (*calls_)["pwrite64"];
  // A full disk fails every later write alike, so neighbouring points differ little.
  for (int n : Spread((*calls_)["pwrite64"], std::min(PointsPerCall(), 48))) {
    const Outcome outcome =
        RunPoint("-e inject=write,pwrite64:error=ENOSPC:when=" + std::to_string(n) + "+");
    ++points;
    converged += outcome.converged ? 1 : 0;
    lost += outcome.lost;
    duplicated += outcome.duplicated;
    EXPECT_TRUE(outcome.converged) << "disk full from write #" << n;
    EXPECT_EQ(outcome.lost, 0) << n;
    EXPECT_EQ(outcome.duplicated, 0) << n;
  }
  std::printf("full-disk points: %d (of %d writes), converged: %d, lost: %d, duplicated: %d\n",
              points, writes, converged, lost, duplicated);
}

}  // namespace
