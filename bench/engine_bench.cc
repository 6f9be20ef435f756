// Benchmark of the engine: what one statement costs on a small database, that widening a
// column costs the same on a table of ten rows and of a million, and what opening a file
// (with and without a password) and attaching one for "in '<file>'" add to a statement.
// Also the per-statement commit cost of SQLite's journal modes, the measurement behind the
// engine's choice of WAL with synchronous=NORMAL.
//
// Usage: bench_engine_bench [rows-of-the-big-table]   (default 1000000)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/database.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median microseconds of `n` calls of `fn(i)`: the median keeps an occasional WAL
// checkpoint, which any statement may trigger, from standing for the statement's cost.
double Time(int n, const std::function<void(int)>& fn) {
  std::vector<double> samples;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    fn(i);
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    samples.push_back(elapsed.count());
  }
  std::sort(samples.begin(), samples.end());
  // For an even count the upper of the two middle samples is taken: 500 samples give index 250.
  return samples[samples.size() / 2];
}

void Report(const char* what, double micros) {
  // The label is padded to 62 columns so the figures line up.
  std::printf("%-62s %12.1f us (median)\n", what, micros);
}

std::unique_ptr<engine::Database> MakeReport(const std::string& path, int rows) {
  // An empty password; each row below goes in as its own statement.
  auto db = engine::Database::Create(path, "");
  db->Execute(
      "CREATE TABLE report (id varchar(50) primary key, name varchar(50), code varchar(20), "
      "numbo varchar(10), gname varchar(16), sort int, pturl varchar(128))");
  for (int i = 0; i < rows; ++i) {
    db->Execute("insert into report (id, name, code, numbo, gname, sort) values ('t" +
                std::to_string(i) + "', '模板', 'SF', 'PD', '顺丰', " + std::to_string(i) + ")");
  }
  return db;
}

// A table of at least `rows` rows, made by doubling.
std::unique_ptr<engine::Database> MakeBig(const std::string& path, long rows) {
  auto db = engine::Database::Create(path, "");
  db->Execute(
      "CREATE TABLE shou (快递单号 varchar(20), 店铺 varchar(50), printime datetime, outb int)");
  db->Execute("insert into shou values ('YT1234567890', '小店', '2015-03-02 08:15:00', 1)");
  // The row count doubles on each pass until it reaches `rows`, so asking for 10 gives 16 rows and
  // asking for a million gives 1048576.
  for (long n = 1; n < rows; n *= 2) db->Execute("insert into shou select * from shou");
  return db;
}

double JournalModeCommit(const std::string& path, const char* setup) {
  // Each journal mode starts from a new file rather than one that another run left.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)", nullptr, nullptr, nullptr);
  for (int i = 0; i < 20; ++i) {
    const std::string sql = "INSERT INTO t VALUES ('r" + std::to_string(i) + "', 0)";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Each update runs outside any explicit transaction, so every sample includes its own commit.
  const double us = Time(300, [&](int i) {
    const std::string sql = "UPDATE t SET n=" + std::to_string(i) + " WHERE id='r7'";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  });
  sqlite3_close(db);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0, and MakeBig then keeps its single first row.
  const long big_rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("vandrel-engine-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  auto path = [&](const char* name) { return (dir / name).string(); };

  std::printf("Statements on a small database (report, 20 rows)\n");
  auto small = MakeReport(path("order.dba"), 20);
  Report("update report set code='SF' where id='t7'",
         Time(500, [&](int) { small->Execute("update report set code='SF' where id='t7'"); }));
  Report("update ... pturl='...'+LCase(code)+'_std' where ... like", Time(500, [&](int) {
           small->Execute(
               "update report set pturl='https://x/'+LCase(code)+'_std' where numbo='PD' and id "
               "like '%7'");
         }));
  Report("select id,sort from report where sort<1000",
         Time(500, [&](int) { small->Query("select id,sort from report where sort<1000"); }));
  // A separate database, so the twenty added columns leave `small` unchanged for later statements.
  auto grow = MakeReport(path("grow.dba"), 20);
  Report("alter table report add column cN varchar(32)", Time(20, [&](int i) {
           grow->Execute("alter table report add column c" + std::to_string(i) + " varchar(32)");
         }));
  // After the loop above, c0 to c19 exist, so each call fails and the sample measures the error
  // path.
  Report("alter table report add column (fails: column exists)", Time(20, [&](int) {
           try {
             grow->Execute("alter table report add column c1 varchar(32)");
           } catch (const engine::Error&) {
           }
         }));
  // Closed at once; its file is removed with the directory at the end.
  grow.reset();

  std::printf("\nWidening a column: 10 rows against %ld rows\n", big_rows);
  auto ten = MakeBig(path("ten.dba"), 10);
  const auto made = Clock::now();
  auto big = MakeBig(path("big.dba"), big_rows);
  const std::chrono::duration<double> build = Clock::now() - made;
  // count(*) comes back as the int64_t alternative of the value, which is the one read here.
  std::printf(
      "  (big table: %lld rows, made in %.1f s)\n",
      static_cast<long long>(std::get<int64_t>(big->Query("select count(*) from shou").rows[0][0])),
      build.count());
  for (auto* db : {ten.get(), big.get()}) {
    const std::string label = db == ten.get() ? "10 rows" : "big table";
    // Each sample widens the column further, from 21 up to 120, so no call leaves the type as it
    // was.
    Report(("alter column varchar(21..120), " + label).c_str(), Time(100, [&](int i) {
             db->Execute("alter table shou alter column 快递单号 varchar(" +
                         std::to_string(21 + i) + ")");
           }));
    // Ten int columns, n0 to n9, one for each of the ten samples that follow.
    for (int i = 0; i < 10; ++i) {
      db->Execute("alter table shou add column n" + std::to_string(i) + " int");
    }
    Report(("alter column nN int -> float (whole to real), " + label).c_str(), Time(10, [&](int i) {
             db->Execute("alter table shou alter column n" + std::to_string(i) + " float");
           }));
  }
  // The loop left the column at varchar(120); the stored values are 12 characters, so narrowing to
  // 20 keeps them all.
  Report("narrowing varchar(120) -> varchar(20), big table (checks data)",
         Time(1, [&](int) { big->Execute("alter table shou alter column 快递单号 varchar(20)"); }));
  // One sample only, because the change to varchar happens once; a second call would find the
  // column already varchar(10).
  Report("type change int -> varchar(10), big table (rebuild copies)",
         Time(1, [&](int) { big->Execute("alter table shou alter column outb varchar(10)"); }));

  std::printf("\nOpening and attaching against one statement\n");
  // The returned database is dropped at once: only the file is needed, as the source of the "in"
  // clause.
  MakeReport(path("report.dbn"), 20);
  // This file is opened below with the same password, to compare against opening a file without
  // one.
  engine::Database::Create(path("backup.dba"), "3967")->Execute("CREATE TABLE t (a int)");
  Report("Database::Open, no password",
         Time(200, [&](int) { engine::Database::Open(path("order.dba"), ""); }));
  Report("Database::Open, password (PBKDF2 verifier)",
         Time(200, [&](int) { engine::Database::Open(path("backup.dba"), "3967"); }));
  const std::string in_clause = " in '" + path("report.dbn") + "'";
  Report(
      "insert into report select * from report in '<file>' (0 rows)", Time(300, [&](int) {
        // No row has id 'none', so the sample measures the attaching and the empty select, not any
        // copying.
        small->Execute("insert into report select * from report" + in_clause + " where id ='none'");
      }));
  Report("insert into report select * from report (same file, 0 rows)", Time(300, [&](int) {
           // The same empty insert without an "in" clause, as the baseline for the one above.
           small->Execute("insert into report (id) select id from report where id ='none'");
         }));

  std::printf("\nSQLite commit of one small update, by journal mode (raw SQLite)\n");
  // Raw SQLite, not the engine, so only the journal mode and the sync level differ between the
  // three figures.
  Report("journal_mode=DELETE, synchronous=FULL",
         JournalModeCommit(path("j1.db"), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL"));
  Report("journal_mode=WAL, synchronous=FULL",
         JournalModeCommit(path("j2.db"), "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"));
  Report("journal_mode=WAL, synchronous=NORMAL (the engine's choice)",
         JournalModeCommit(path("j3.db"), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"));

  // Every database is closed before its directory is removed.
  small.reset();
  ten.reset();
  big.reset();
  std::filesystem::remove_all(dir);
  return 0;
}
