// The built updater killed, refused the disk, or cut off by a power loss at many points of a
// whole run, then run again to completion: the end state must equal that of an uninterrupted
// run, with every order exactly once across order.dba and backup.dba (counted as a multiset
// of whole rows, so that one of two equal orders lost or doubled shows) and both databases
// passing SQLite's integrity check.
//
// Two installations, each the old one of tests/fixtures/full_run after two complete runs,
// with new work for every step that writes: a delivered vandex.dll, a grid that needs its
// shift, region items to write, a courier list that needs its companion, the user's short
// date format with a weekday, and shou replaced in both databases by the orders of
// test_support::ReplaceOrders (due and not due, twins equal in every column): "keyed" with
// the counter key 编号 in both tables, "keyless" without it. A run on it followed by
// another run changes nothing more (checked first), so whatever an interrupted run did, one
// complete run must reach the same state.
//
// Kill points: strace stops the updater with SIGKILL at the entry of its Nth call of one
// system call that changes files (write, pwrite64, fsync, fdatasync, rename, unlink, ...),
// for N spread over every call a run makes. A kill keeps everything written, in the page
// cache or not.
// Full-disk points: from the Nth call on, every write and pwrite64 fails with ENOSPC.
// Power-loss states: one uninterrupted run is recorded by strace with the data of every
// write (checked first: replaying every recorded call on the starting files gives the
// run's end state byte for byte); the replay then builds, after every fsync, fdatasync,
// rename and deletion, the states a power cut allows (power_loss.h): of what was not yet
// synced, nothing kept, the names kept without the data, everything kept, or the data torn.
// A complete run then starts from each state. Every state after a rename, a folder's fsync,
// a sync or deletion of a settings file (or its new copy), and at the end of the run is
// always run; the others are sampled evenly.
//
// It takes minutes: ctest runs it under the label "crash" (the "crash" test preset), which
// the other test presets leave out. Environment:
//   VANDREL_BIN_DIR        the directory of the built update_test_build (required)
//   VANDREL_SOURCE_DIR     the source tree, for the fixtures
//   VANDREL_CRASH_POINTS   kill points per system call (default: every call; 8 for a quick
//                          look)
//   VANDREL_POWER_STATES   power-loss states run per installation besides those always run,
//                          spread evenly over the others (default 150, "all" for every one)
//   VANDREL_CRASH_KEEP_DIR where the last failing point of each installation and mode (of
//                          the worst kind: an order lost or doubled, or a database damaged,
//                          before another end state) is kept, in
//                          <keyed|keyless>-<kill|full-disk|power-loss>/ (default:
//                          crash-failed beside VANDREL_BIN_DIR, in the build directory): the point,
//                          the state the completion run started from (before/), the state
//                          it left (after/), its dump and the uninterrupted run's, and for
//                          the power-loss states the recorded calls by number (calls.txt)
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/crash/power_loss.h"
#include "tests/support/databases.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using power_loss::Tree;
using test_support::ApplicationText;
using test_support::OrderKey;
using test_support::ShellQuoted;
using test_support::WriteExecutable;
using test_support::WriteFile;

// The system calls at whose Nth entry a run is killed.
// (openat is left out: most of its calls only read, /proc among them, and a kill before a
// file is created is a kill after the call before it.)
const std::vector<std::string> kKillCalls = {"write",     "pwrite64",  "fsync",
                                             "fdatasync", "rename",    "renameat2",
                                             "unlink",    "ftruncate", "linkat"};

// The updater's program is left out of the trees the test reads, keeps and compares: no
// run writes it.
const std::set<std::string> kProgram = {"app/update", "app/update.exe"};

// Failures described in full per installation and mode, of each severity; the rest are
// counted.
constexpr int kFailuresShown = 8;

const char* KeyName(OrderKey key) { return key == OrderKey::kKeyed ? "keyed" : "keyless"; }

void CopyTree(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A positive number from the environment variable `name`, "all" as the largest, or
// `fallback`.
int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text != nullptr && std::string(text) == "all") return std::numeric_limits<int>::max();
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// One application directory with its own user configuration folder beside it:
// <root>/app/ and <root>/config/.
struct Installation {
  std::string root;
  std::string app() const { return root + "app/"; }
  std::string config() const { return root + "config/"; }

  // Runs `update 9800` in the directory, under strace with `strace_options` when not empty,
  // and waits for it to end (at most `seconds`).
  void RunUpdate(const std::string& strace_options = "", int seconds = 20) const {
    std::string command =
        "cd " + ShellQuoted(app()) + " && XDG_CONFIG_HOME=" + ShellQuoted(config()) +
        " VANDREL_TIMER_INTERVAL_MS=10 timeout -s KILL " + std::to_string(seconds) + " ";
    if (!strace_options.empty()) command += "strace -qq -o /dev/null " + strace_options + " ";
    command += "./update 9800 >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    static_cast<void>(status);  // a killed run ends however it ends
  }

  // Everything a run may change, the settings files byte for byte.
  std::string Dump() const {
    return test_support::DumpInstallation(app(), config(), test_support::SettingsText::kExact);
  }

  // Puts the updater's program of `from` into this installation.
  void CopyProgram(const Installation& from) const {
    fs::copy_file(from.app() + "update", app() + "update", fs::copy_options::overwrite_existing);
    ::chmod((app() + "update").c_str(), 0755);
  }
};

// SQLite's integrity check of the database file `path`: "ok", or what it found.
std::string IntegrityCheck(const std::string& path) {
  if (!fs::exists(path)) return "missing";
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    result = std::string("cannot open: ") + (db ? sqlite3_errmsg(db) : "out of memory");
  } else {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
      result = std::string("cannot check: ") + sqlite3_errmsg(db);
    }
    int step = SQLITE_DONE;
    while (stmt != nullptr && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      result += (result.empty() ? "" : "; ") + std::string(text ? text : "");
    }
    if (stmt != nullptr && step != SQLITE_DONE) result += std::string(" ") + sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return result;
}

// The old installation after two complete runs, with new work for every writing step and the
// orders of ReplaceOrders. Two, because a template that the catalogue import brings in the
// second run, after the address statements, gets its address only in the third: from the
// second run's result on, a complete run followed by another changes nothing more.
void MakeInstallation(const Installation& inst, OrderKey key) {
  const char* bin = std::getenv("VANDREL_BIN_DIR");
  if (bin == nullptr) throw std::runtime_error("VANDREL_BIN_DIR names the built update_test_build");
  fs::create_directories(inst.app());
  fs::create_directories(inst.config() + "Vandrel");
  // The test build of the updater, whose timers take VANDREL_TIMER_INTERVAL_MS.
  fs::copy_file(fs::path(bin) / "update_test_build", inst.app() + "update");
  ::chmod((inst.app() + "update").c_str(), 0755);
  test_support::MakeOldInstallation(inst.app(), inst.config());
  WriteExecutable(inst.app() + "vandex.exe", "#!/bin/sh\nexit 0\n");
  WriteExecutable(inst.app() + "vandex.dll", "#!/bin/sh\nexit 0\n");
  inst.RunUpdate();
  inst.RunUpdate();

  // New work.
  WriteExecutable(inst.app() + "vandex.dll", "#!/bin/sh\necho newer >/dev/null\n");
  WriteFile(inst.app() + "vsxut.dba",
            ApplicationText("[secm]\ncount=0\n[pacid]\nf2ck2=0\n[grid]\ncol9=1\ncol10=2\n"
                            "col11=3\ncol24=5\n[sec]\ncount=4\nitem0=顺丰\nitem1=圆通电子\n"
                            "item2=中通\nitem3=韵达电子\n"));
  WriteFile(inst.config() + "Vandrel/international.ini",
            ApplicationText("[International]\nsShortDate=yyyy/M/d dddd\n"));
  test_support::ReplaceOrders(inst.app(), key);
}

// The prepared installation of one kind and what an uninterrupted run makes of it.
struct Prepared {
  OrderKey key;
  Installation inst;      // the starting point of every point
  Installation baseline;  // after an uninterrupted run
  std::string expected;   // the baseline's dump
  std::string again;      // the dump after a second run
  std::map<std::string, int> expected_orders;
  std::map<std::string, int> calls;  // how often a complete run calls each of kKillCalls
};

// An uninterrupted run recorded for the power-loss states.
struct Recording {
  Tree initial;
  Tree end;
  std::string end_dump;
  std::vector<power_loss::Call> calls;
};

// The files after every recorded call replayed on the starting files.
Tree ReplayAll(const Recording& r) {
  power_loss::FileSystem files(r.initial);
  for (const power_loss::Call& call : r.calls) files.Apply(call);
  return files.Now();
}

struct Outcome {
  bool converged = false;
  int lost = 0;
  int doubled = 0;
  std::string integrity;  // empty when both databases pass
  bool Passed() const { return converged && lost == 0 && doubled == 0 && integrity.empty(); }
  // 0 passed; 1 another end state with every order in place; 2 an order lost or doubled,
  // or a database damaged.
  int Severity() const {
    if (lost > 0 || doubled > 0 || !integrity.empty()) return 2;
    return converged ? 0 : 1;
  }
  std::string Describe() const {
    std::string out = converged ? "converged" : "did not converge";
    out += ", orders lost " + std::to_string(lost) + ", doubled " + std::to_string(doubled);
    if (!integrity.empty()) out += ", integrity: " + integrity;
    return out;
  }
};

std::string KeepRoot() {
  const char* dir = std::getenv("VANDREL_CRASH_KEEP_DIR");
  const char* bin = std::getenv("VANDREL_BIN_DIR");
  std::string root = dir != nullptr && *dir ? dir
                     : bin != nullptr && *bin
                         ? (fs::path(bin).parent_path() / "crash-failed").string()
                         : (fs::temp_directory_path() / "vandrel-crash-failed").string();
  if (root.back() != '/') root += '/';
  return root;
}

// The figures of one installation and mode, and where its last failing point is kept
// (emptied when the tally starts).
struct Tally {
  Tally(OrderKey key, const std::string& mode)
      : title(std::string(KeyName(key)) + ", " + mode),
        keep(KeepRoot() + KeyName(key) + "-" + mode + "/") {
    fs::remove_all(keep);
  }
  std::string title;
  std::string keep;
  int built = 0;
  int run = 0;
  int converged = 0;
  int lost = 0;
  int doubled = 0;
  int broken = 0;
  int failed = 0;
  std::map<int, int> by_severity;  // failures
  int kept_severity = 0;           // of the failure kept
  void Add(const Outcome& outcome) {
    if (!outcome.Passed()) ++by_severity[outcome.Severity()];
    ++run;
    converged += outcome.converged ? 1 : 0;
    lost += outcome.lost;
    doubled += outcome.doubled;
    broken += outcome.integrity.empty() ? 0 : 1;
    failed += outcome.Passed() ? 0 : 1;
  }
  void Print() const {
    std::printf(
        "%s: %s%d, run %d, converged %d, orders lost %d, orders doubled %d, "
        "integrity failures %d\n",
        title.c_str(), built > 0 ? "states built " : "points ", built > 0 ? built : run, run,
        converged, lost, doubled, broken);
    std::fflush(stdout);
  }
};

class CrashTest : public ::testing::TestWithParam<OrderKey> {
 protected:
  static void TearDownTestSuite() {
    prepared_.clear();
    recordings_.clear();
    work_.reset();
  }

  static test_support::TempDir& Work() {
    if (!work_) work_ = std::make_unique<test_support::TempDir>("vandrel-crash-");
    return *work_;
  }

  // The installation of this test's kind, made on first use.
  Prepared& Setup() const {
    const OrderKey key = GetParam();
    std::unique_ptr<Prepared>& slot = prepared_[key];
    if (slot) return *slot;
    const std::string name = KeyName(key);
    auto p = std::make_unique<Prepared>();
    p->key = key;
    p->inst = {Work().File(name + "-prepared/")};
    MakeInstallation(p->inst, key);
    p->baseline = {Work().File(name + "-baseline/")};
    CopyTree(p->inst.root, p->baseline.root);
    p->baseline.RunUpdate();
    p->expected = p->baseline.Dump();
    p->expected_orders = test_support::OrderRows(p->baseline.app());
    Installation again{Work().File(name + "-again/")};
    CopyTree(p->baseline.root, again.root);
    again.RunUpdate();
    p->again = again.Dump();

    // How often a complete run calls each system call of kKillCalls.
    Installation counted{Work().File(name + "-counted/")};
    CopyTree(p->inst.root, counted.root);
    const std::string trace = Work().File(name + "-calls.txt");
    std::string set;
    for (const std::string& call : kKillCalls) set += (set.empty() ? "" : ",") + call;
    counted.RunUpdate("-o " + ShellQuoted(trace) + " -e trace=" + set);
    std::istringstream in(test_support::ReadFile(trace));
    for (std::string line; std::getline(in, line);) {
      const size_t paren = line.find('(');
      if (paren != std::string::npos) ++p->calls[line.substr(0, paren)];
    }
    slot = std::move(p);
    return *slot;
  }

  // The uninterrupted run of this test's kind recorded with its data, made on first use.
  Recording& Record() const {
    const OrderKey key = GetParam();
    std::unique_ptr<Recording>& slot = recordings_[key];
    if (slot) return *slot;
    Prepared& p = Setup();
    const std::string name = KeyName(key);
    // Recorded where the states will run: a super-journal names its databases' journals by
    // their full paths, and a journal its super-journal.
    Installation recorded{Work().File("point/")};
    CopyTree(p.inst.root, recorded.root);
    auto r = std::make_unique<Recording>();
    r->initial = power_loss::ReadTree(recorded.root, kProgram);
    const std::string trace = Work().File(name + "-recording.txt");
    recorded.RunUpdate("-o " + ShellQuoted(trace) + " " + power_loss::TraceOptions(), 120);
    r->end = power_loss::ReadTree(recorded.root, kProgram);
    r->end_dump = recorded.Dump();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    r->calls = power_loss::ParseTrace(test_support::ReadFile(trace),
                                      fs::canonical(recorded.root).string() + "/",
                                      fs::canonical(recorded.app()).string(), mask);
    slot = std::move(r);
    return *slot;
  }

  // The end state of `inst` after a complete run, against the uninterrupted run's.
  static Outcome Check(const Installation& inst, const Prepared& p) {
    Outcome outcome;
    std::map<std::string, int> orders;
    try {
      outcome.converged = inst.Dump() == p.expected;
      orders = test_support::OrderRows(inst.app());
    } catch (const std::exception& e) {
      // Orders that cannot be read count as lost.
      outcome.converged = false;
      outcome.integrity = std::string("cannot read the orders: ") + e.what() + " ";
    }
    std::set<std::string> rows;
    for (const auto& [row, count] : orders) rows.insert(row);
    for (const auto& [row, count] : p.expected_orders) rows.insert(row);
    for (const std::string& row : rows) {
      auto now = orders.find(row);
      auto expected = p.expected_orders.find(row);
      const int difference = (now == orders.end() ? 0 : now->second) -
                             (expected == p.expected_orders.end() ? 0 : expected->second);
      (difference < 0 ? outcome.lost : outcome.doubled) += std::abs(difference);
    }
    for (const char* file : {"order.dba", "backup.dba"}) {
      const std::string result = IntegrityCheck(inst.app() + file);
      if (result != "ok") outcome.integrity += std::string(file) + ": " + result + " ";
    }
    return outcome;
  }

  // One point: `make_state` lays out in the given installation the state to start from;
  // a complete run follows, and the checks. A failure is reported (in full for the first
  // few of `tally`) and its states kept.
  // `complete` is the complete run (by default the Linux program's).
  static void RunPoint(const Prepared& p, Tally& tally, const std::string& point,
                       const std::function<void(const Installation&)>& make_state,
                       const std::function<void(const Installation&)>& complete = {}) {
    Installation inst{Work().File("point/")};
    fs::remove_all(inst.root);
    make_state(inst);
    const Tree before = power_loss::ReadTree(inst.root, kProgram);
    if (complete) {
      complete(inst);
    } else {
      inst.RunUpdate();
    }
    const Outcome outcome = Check(inst, p);
    tally.Add(outcome);
    if (outcome.Passed()) return;
    const std::string& keep = tally.keep;
    if (tally.by_severity[outcome.Severity()] <= kFailuresShown) {
      ADD_FAILURE() << tally.title << ": " << point << ": " << outcome.Describe() << " (kept in "
                    << keep << ")";
    }
    // The last failure of the worst kind seen is kept.
    if (outcome.Severity() < tally.kept_severity) return;
    tally.kept_severity = outcome.Severity();
    fs::remove_all(keep);
    power_loss::WriteTree(before, keep + "before/");
    power_loss::WriteTree(power_loss::ReadTree(inst.root, kProgram), keep + "after/");
    WriteFile(keep + "point.txt", point + "\n" + outcome.Describe() + "\nran in " + inst.root +
                                      " (journals name their super-journal by its full path)\n");
    WriteFile(keep + "dump.txt", inst.Dump());
    WriteFile(keep + "expected-dump.txt", p.expected);
  }

  static void Summarise(const Tally& tally) {
    tally.Print();
    EXPECT_EQ(tally.failed, 0) << tally.title << ": " << tally.failed << " of " << tally.run
                               << " failed; the last of the worst kind is kept in " << tally.keep
                               << " (before/ is the state the completion run started from; "
                                  "put update_test_build there as app/update to run it)";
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
    return std::max(2, EnvNumber("VANDREL_CRASH_POINTS", std::numeric_limits<int>::max()));
  }

  static std::unique_ptr<test_support::TempDir> work_;
  static std::map<OrderKey, std::unique_ptr<Prepared>> prepared_;
  static std::map<OrderKey, std::unique_ptr<Recording>> recordings_;
};

std::unique_ptr<test_support::TempDir> CrashTest::work_;
std::map<OrderKey, std::unique_ptr<Prepared>> CrashTest::prepared_;
std::map<OrderKey, std::unique_ptr<Recording>> CrashTest::recordings_;

// Where an uninterrupted run leaves the orders of each kind (by the first letter of 订单号,
// see ReplaceOrders), from where they were.
enum class Place {
  kMoves,           // order.dba ends with its own and every backup.dba copy
  kStays,           // each database keeps what it had
  kBackupCopyGoes,  // order.dba keeps its copy, backup.dba's goes
};
struct Destination {
  const char* kind;
  Place place;
  bool keyed_only;
};
const Destination kDestinations[] = {
    {"D", Place::kMoves, false},         {"N", Place::kStays, false}, {"W", Place::kMoves, false},
    {"V", Place::kStays, false},         {"T", Place::kMoves, false}, {"U", Place::kStays, false},
    {"S", Place::kBackupCopyGoes, true}, {"X", Place::kStays, true},
};

int CountOrders(const std::string& app_dir, const char* file, const char* kind) {
  auto db = test_support::OpenDatabase(
      app_dir + file, std::string(file) == "backup.dba" ? test_support::BackupPassword() : "");
  return std::stoi(test_support::Scalar(
      *db, std::string("select count(*) from shou where 订单号 like '") + kind + "%'"));
}

// The premise: a complete run on the result of a complete run changes nothing, the run does
// the work the points interrupt, and it puts every kind of order where it belongs.
TEST_P(CrashTest, ACompleteRunIsAFixedPointAndPutsEveryOrderInPlace) {
  const Prepared& p = Setup();
  EXPECT_EQ(p.again, p.expected);
  EXPECT_GT(p.calls.count("rename"), 0u) << "the run replaced no file";
  for (const Destination& d : kDestinations) {
    if (d.keyed_only && p.key != OrderKey::kKeyed) continue;
    const int order_before = CountOrders(p.inst.app(), "order.dba", d.kind);
    const int backup_before = CountOrders(p.inst.app(), "backup.dba", d.kind);
    ASSERT_GT(backup_before, 0) << d.kind;
    const int order_after = CountOrders(p.baseline.app(), "order.dba", d.kind);
    const int backup_after = CountOrders(p.baseline.app(), "backup.dba", d.kind);
    switch (d.place) {
      case Place::kMoves:
        EXPECT_EQ(order_after, order_before + backup_before) << d.kind;
        EXPECT_EQ(backup_after, 0) << d.kind;
        break;
      case Place::kStays:
        EXPECT_EQ(order_after, order_before) << d.kind;
        EXPECT_EQ(backup_after, backup_before) << d.kind;
        break;
      case Place::kBackupCopyGoes:
        EXPECT_EQ(order_after, order_before) << d.kind;
        EXPECT_EQ(backup_after, 0) << d.kind;
        break;
    }
  }
  for (const char* file : {"order.dba", "backup.dba"}) {
    EXPECT_EQ(IntegrityCheck(p.baseline.app() + file), "ok") << file;
  }
}

TEST_P(CrashTest, KilledAtAnyWriteConvergesOnTheNextRun) {
  const Prepared& p = Setup();
  Tally tally(p.key, "kill");
  for (const auto& [call, count] : p.calls) {
    for (int n : Spread(count, PointsPerCall())) {
      const std::string options = "-e inject=" + call + ":signal=KILL:when=" + std::to_string(n);
      RunPoint(p, tally,
               "killed at " + call + " #" + std::to_string(n) + " of " + std::to_string(count),
               [&](const Installation& inst) {
                 CopyTree(p.inst.root, inst.root);
                 inst.RunUpdate(options);
               });
    }
  }
  std::printf("calls of a complete run:");
  for (const auto& [call, count] : p.calls) std::printf(" %s %d", call.c_str(), count);
  std::printf("\n");
  Summarise(tally);
  EXPECT_GT(tally.run, 20);
}

TEST_P(CrashTest, FullDiskFromAnyWriteConvergesOnTheNextRun) {
  const Prepared& p = Setup();
  Tally tally(p.key, "full-disk");
  const int writes = p.calls.count("pwrite64") ? p.calls.at("pwrite64") : 0;
  // A full disk fails every later write alike, so neighbouring points differ little.
  for (int n : Spread(writes, std::min(PointsPerCall(), 48))) {
    RunPoint(
        p, tally, "disk full from pwrite64 #" + std::to_string(n), [&](const Installation& inst) {
          CopyTree(p.inst.root, inst.root);
          inst.RunUpdate("-e inject=write,pwrite64:error=ENOSPC:when=" + std::to_string(n) + "+");
        });
  }
  Summarise(tally);
  EXPECT_GT(tally.run, 0);
}

// The power-loss states rest on the replay: every recorded call replayed on the starting
// files must give the recorded run's end state, byte for byte.
TEST_P(CrashTest, ReplayingTheRecordedRunGivesItsEndState) {
  const Prepared& p = Setup();
  const Recording& r = Record();
  EXPECT_EQ(r.end_dump, p.expected) << "the recorded run did not end as a run does";
  EXPECT_EQ(power_loss::Difference(r.end, ReplayAll(r)), "");
  std::map<power_loss::Call::Kind, int> kinds;
  for (const power_loss::Call& call : r.calls) ++kinds[call.kind];
  EXPECT_GT(kinds[power_loss::Call::Kind::kSync], 0);
  EXPECT_GT(kinds[power_loss::Call::Kind::kRename], 0);
  EXPECT_GT(kinds[power_loss::Call::Kind::kWrite], 0);
}

bool IsSettingsFile(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0)
    name.resize(name.size() - 4);
  const std::vector<std::string>& files = test_support::RunSettingsFiles();
  return name == "international.ini" || std::find(files.begin(), files.end(), name) != files.end();
}

// Whether a state is always run: at the end of the run, after a rename, a folder's fsync or
// a sync or deletion of a settings file or its new copy.
bool AlwaysRun(const power_loss::PowerCutState& state) {
  return state.call == nullptr || state.call->kind == power_loss::Call::Kind::kRename ||
         state.on_directory || IsSettingsFile(state.call->path);
}

TEST_P(CrashTest, PowerCutAtAnySyncConvergesOnTheNextRun) {
  const Prepared& p = Setup();
  const Recording& r = Record();
  ASSERT_EQ(power_loss::Difference(r.end, ReplayAll(r)), "")
      << "the replay does not give the recorded end state";

  // First the states and which of them always run, then the others sampled evenly.
  std::vector<bool> always;
  power_loss::ForEachPowerCutState(r.initial, r.calls, [&](const power_loss::PowerCutState& s) {
    always.push_back(AlwaysRun(s));
  });
  std::vector<int> others;
  for (size_t i = 0; i < always.size(); ++i) {
    if (!always[i]) others.push_back(static_cast<int>(i));
  }
  std::set<int> chosen;
  for (size_t i = 0; i < always.size(); ++i) {
    if (always[i]) chosen.insert(static_cast<int>(i));
  }
  const int sampled = EnvNumber("VANDREL_POWER_STATES", 150);
  for (int n : Spread(static_cast<int>(others.size()), std::max(2, sampled))) {
    chosen.insert(others[n - 1]);
  }

  Tally tally(p.key, "power-loss");
  tally.built = static_cast<int>(always.size());
  power_loss::ForEachPowerCutState(r.initial, r.calls, [&](const power_loss::PowerCutState& s) {
    if (!chosen.count(s.index)) return;
    RunPoint(p, tally, s.Describe(), [&](const Installation& inst) {
      power_loss::WriteTree(*s.tree, inst.root);
      inst.CopyProgram(p.inst);
    });
  });
  std::printf("%s, power-loss: %zu recorded calls, %zu states always run\n", KeyName(p.key),
              r.calls.size(), always.size() - others.size());
  if (tally.failed > 0) {
    // The recorded calls by number, beside the kept state, to read a point in its context.
    std::string list;
    for (size_t i = 0; i < r.calls.size(); ++i) {
      list += std::to_string(i + 1) + " " + r.calls[i].Describe() + "\n";
    }
    WriteFile(tally.keep + "calls.txt", list);
  }
  Summarise(tally);
}

// ---- The kill mode under wine ----
//
// The Windows program (update_test_build.exe of the Windows build, in VANDREL_WIN_BIN_DIR)
// run by wine, in the WINEPREFIX and on the DISPLAY the environment names (as
// scripts/windows/test.sh sets them), on the same installation with the Windows stand-in of
// the main application (which ends at once here) in place of the scripts. An
// uninterrupted run under wine gives the end state (the user's short date format lives in
// wine's registry there, so config/ stays as it was); then at a sample of points, each the
// moment the run trace has its Nth line, the program's process is killed, and a complete
// run under wine must reach that end state with every order once and both databases whole.
// VANDREL_WINE_CRASH_POINTS sets the points per installation (default 6).

// The Windows name of the Linux path `path`: wine's drive Z: is the root.
std::string WinePath(const std::string& path) { return "Z:" + path; }

// Runs `wine update.exe 9800` in `inst`, its run trace in `trace`. With `kill_at_line` > 0,
// the program's process is killed (SIGKILL) as soon as the trace has that many lines.
// Returns whether it was killed while it ran.
bool RunWineUpdate(const Installation& inst, const std::string& trace, int kill_at_line,
                   int seconds = 120) {
  fs::remove(trace);
  // What this process has buffered must not be written again by the child.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(inst.app().c_str()) != 0) _exit(127);
    setenv("VANDREL_TIMER_INTERVAL_MS", "10", 1);
    setenv("VANDREL_TRACE", WinePath(trace).c_str(), 1);
    setenv("VANDEX_EXIT_AT_ONCE", "1", 1);
    setenv("VANDEX_LOG", WinePath(inst.root + "vandex.log").c_str(), 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    execlp("wine", "wine", "update.exe", "9800", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("cannot start wine");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::ifstream in;
  int lines = 0;
  bool killed = false;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (kill_at_line > 0) {
      if (!in.is_open()) in.open(trace, std::ios::binary);
      if (in.is_open()) {
        in.clear();
        char buffer[4096];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
          lines += static_cast<int>(std::count(buffer, buffer + in.gcount(), '\n'));
        }
      }
    }
    const bool due = kill_at_line > 0 && lines >= kill_at_line;
    if (due || std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      killed = due;
      break;
    }
    usleep(500);
  }
  return killed;
}

// A wine process that lives as long as the object: a command interpreter reading a pipe
// that only this object writes to. While it lives, the wine session (its server and its
// system processes) stays up between the runs, so that no run starts while the session
// of the one before is being shut down.
class WineSession {
 public:
  WineSession() {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("no pipe");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(ends[0], 0);
      close(ends[0]);
      close(ends[1]);
      if (std::freopen("/dev/null", "w", stdout) == nullptr ||
          std::freopen("/dev/null", "w", stderr) == nullptr) {
        _exit(127);
      }
      execlp("wine", "wine", "cmd.exe", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ends[0]);
    input_ = ends[1];
  }
  ~WineSession() {
    // "exit" and the end of its input end the interpreter.
    if (write(input_, "exit\r\n", 6) < 0) {
      // The interpreter is gone already; closing the pipe is all there is to do.
    }
    close(input_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// The lines of the run trace `trace`.
int TraceLines(const std::string& trace) {
  const std::string text = test_support::ReadFile(trace);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_P(CrashTest, KilledUnderWineConvergesOnTheNextRun) {
  const char* win_bin = std::getenv("VANDREL_WIN_BIN_DIR");
  if (win_bin == nullptr || *win_bin == '\0') {
    GTEST_SKIP()
        << "VANDREL_WIN_BIN_DIR names no Windows build (scripts/windows/test.sh runs this)";
  }
  const Prepared& linux_prepared = Setup();
  const std::string name = std::string(KeyName(GetParam())) + "-wine";
  Prepared p;
  p.key = GetParam();
  p.inst = {Work().File(name + "-prepared/")};
  CopyTree(linux_prepared.inst.root, p.inst.root);
  fs::remove(p.inst.app() + "update");
  fs::copy_file(fs::path(win_bin) / "update_test_build.exe", p.inst.app() + "update.exe");
  for (const char* stand_in : {"vandex.exe", "vandex.dll"}) {
    fs::copy_file(fs::path(win_bin) / "vandex.exe", p.inst.app() + stand_in,
                  fs::copy_options::overwrite_existing);
  }
  // A complete run must end, and its trace with it.
  auto complete = [&](const Installation& inst) {
    RunWineUpdate(inst, inst.root + "trace.txt", 0);
    const std::string trace = test_support::ReadFile(inst.root + "trace.txt");
    EXPECT_NE(trace.find(" end after "), std::string::npos)
        << "the run under wine in " << inst.root << " did not end";
  };
  const WineSession session;

  // The uninterrupted run, and a second run on its result, which changes nothing.
  p.baseline = {Work().File(name + "-baseline/")};
  CopyTree(p.inst.root, p.baseline.root);
  complete(p.baseline);
  p.expected = p.baseline.Dump();
  p.expected_orders = test_support::OrderRows(p.baseline.app());
  const int lines = TraceLines(p.baseline.root + "trace.txt");
  ASSERT_NE(p.expected, p.inst.Dump()) << "the run under wine changed nothing";
  Installation again{Work().File(name + "-again/")};
  CopyTree(p.baseline.root, again.root);
  complete(again);
  EXPECT_EQ(again.Dump(), p.expected);
  for (const char* file : {"order.dba", "backup.dba"}) {
    EXPECT_EQ(IntegrityCheck(p.baseline.app() + file), "ok") << file;
  }

  Tally tally(p.key, "kill under wine");
  int killed_running = 0;
  // From the header's few lines to the run's last, first and last included.
  for (int n : Spread(lines - 3, std::max(2, EnvNumber("VANDREL_WINE_CRASH_POINTS", 6)))) {
    const int line = n + 3;
    RunPoint(
        p, tally,
        "killed under wine at trace line " + std::to_string(line) + " of " + std::to_string(lines),
        [&](const Installation& inst) {
          CopyTree(p.inst.root, inst.root);
          if (RunWineUpdate(inst, inst.root + "killed-trace.txt", line)) ++killed_running;
        },
        complete);
  }
  Summarise(tally);
  std::printf("%s: %d of %d points killed the program while it ran\n", tally.title.c_str(),
              killed_running, tally.run);
  EXPECT_GT(killed_running, 0) << "no point killed the program while it ran";
}

std::string InstallationName(const ::testing::TestParamInfo<OrderKey>& param) {
  return param.param == OrderKey::kKeyed ? "Keyed" : "Keyless";
}

INSTANTIATE_TEST_SUITE_P(Installations, CrashTest,
                         ::testing::Values(OrderKey::kKeyed, OrderKey::kKeyless), InstallationName);

// The model on a recording of a settings file replaced through a new copy and a rename, as
// strace shows it: with the new copy synced before the rename, every power cut leaves the
// old contents or the new; without that sync, a cut after the folder's fsync can leave the
// name renamed and the contents lost, and that state is among those always run.
TEST(PowerCutStates, ARenameOverAFileIsSafeOnlyAfterTheNewCopysSync) {
  auto hex = [](const std::string& text) {
    std::string out;
    char buffer[5];
    for (unsigned char c : text) {
      std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
      out += buffer;
    }
    return out;
  };
  const std::string root = "/r/";
  const std::string dir = hex("/r/app");
  const std::string target = hex("/r/app/notice.ini");
  const std::string copy = hex("/r/app/notice.ini.new");
  for (const bool synced : {true, false}) {
    std::string trace =
        "7 openat(AT_FDCWD<" + dir + ">, \"" + copy +
        "\", O_WRONLY|O_CREAT|O_TRUNC|O_NOFOLLOW|O_CLOEXEC, 0666) = 3<" + copy + ">\n" +
        "7 write(3<" + copy + ">, \"" + hex("new") + "\", 3) = 3\n" +
        (synced ? "7 fsync(3<" + copy + ">) = 0\n" : std::string()) + "7 rename(\"" + copy +
        "\", \"" + target + "\") = 0\n" + "7 openat(AT_FDCWD<" + dir + ">, \"" + dir +
        "/\", O_RDONLY|O_DIRECTORY|O_CLOEXEC) = 4<" + dir + ">\n" + "7 fsync(4<" + dir + ">) = 0\n";
    const std::vector<power_loss::Call> calls = power_loss::ParseTrace(trace, root, "/r/app", 022);
    Tree initial;
    initial.dirs = {"app"};
    initial.files["app/notice.ini"] = {"old", 0644};
    std::set<std::string> contents;
    bool lost_among_always = false;
    power_loss::ForEachPowerCutState(initial, calls, [&](const power_loss::PowerCutState& s) {
      auto file = s.tree->files.find("app/notice.ini");
      const std::string bytes = file == s.tree->files.end() ? "(absent)" : file->second.bytes;
      contents.insert(bytes);
      if (bytes.empty() && AlwaysRun(s)) lost_among_always = true;
    });
    if (synced) {
      EXPECT_EQ(contents, (std::set<std::string>{"old", "new"}));
    } else {
      EXPECT_TRUE(contents.count("")) << "no state lost the new contents";
      EXPECT_TRUE(lost_among_always);
    }
    power_loss::FileSystem files(initial);
    for (const power_loss::Call& call : calls) files.Apply(call);
    EXPECT_EQ(files.Now().files.at("app/notice.ini").bytes, "new");
    EXPECT_EQ(files.Now().files.count("app/notice.ini.new"), 0u);
  }
}

}  // namespace
