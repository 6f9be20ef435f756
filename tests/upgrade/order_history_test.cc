// The order history tidy-up on small installations: old printed orders deleted from
// order.dba, old orders moved from backup.dba into order.dba.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/open_settings.h"
#include "platform/format_settings.h"
#include "tests/support/databases.h"
#include "tests/support/run_formats.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/external_db.h"
#include "upgrade/steps.h"

namespace {

using test_support::BackupPassword;
using test_support::MakeDatabase;
using test_support::OpenDatabase;
using test_support::Rows;
using Table = std::vector<std::vector<std::string>>;

constexpr const char* kShouTable =
    "create table shou (快递单号 varchar(50), printime datetime, outb int, "
    "creatime varchar(20));";

class OrderHistoryTest : public ::testing::Test {
 protected:
  OrderHistoryTest() : test_run_(dir_.path(), "9800") {
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  }

  upgrade::Run run() { return test_run_.run(); }

  void MakeOrder(const std::string& rows) {
    MakeDatabase(dir_.File("order.dba"), "", std::string(kShouTable) + rows);
  }
  void MakeBackup(const std::string& rows, const std::string& table = kShouTable) {
    MakeDatabase(dir_.File("backup.dba"), BackupPassword(), table + rows);
  }
  // SQLite's count of backup.dba's schema changes: the mark of a move, made and cleared,
  // raises it by two.
  int64_t BackupSchemaVersion() {
    return test_support::SqliteInteger(dir_.File("backup.dba"), "PRAGMA schema_version");
  }
  Table Orders(const std::string& file) {
    auto db = OpenDatabase(dir_.File(file), file == "backup.dba" ? BackupPassword() : "");
    return Rows(*db, "select 快递单号 from shou order by 快递单号");
  }

  // The run's date formats, as the date format step leaves them.
  test_support::ScopedRunFormats formats_;
  test_support::TempDir dir_{"vandrel-history-'"};
  test_support::TestRun test_run_;
};

// Step 1 deletes printed-out orders printed before the cut-off, and only those.
TEST_F(OrderHistoryTest, OldPrintedOutOrdersDeleted) {
  MakeOrder(
      "insert into shou values ('o1','2009-06-01 10:00:00',2,'');"
      "insert into shou values ('o2','2009-06-01 10:00:00',1,'');"
      "insert into shou values ('o3','2010-01-01 00:00:00',2,'');"
      "insert into shou values ('o4',null,2,'');"
      "insert into shou values ('o5','2009-12-31 23:59:59',2,'');");
  MakeBackup("");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), (Table{{"o2"}, {"o3"}, {"o4"}}));
}

// The move: printed before the cut-off, or print time as text equal to creatime.
TEST_F(OrderHistoryTest, OldOrdersMovedFromBackup) {
  MakeOrder("insert into shou values ('o2','2011-06-01 10:00:00',1,'');");
  MakeBackup(
      "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
      "insert into shou values ('b2','2010-01-01 00:00:00',1,'2010-01-01 00:00:00');"
      "insert into shou values ('b3','2010-01-01 00:00:00',1,'x');"
      "insert into shou values ('b4','2015-03-02 08:15:00',1,'2015-03-02 08:15:00');"
      "insert into shou values ('b5','2015-03-02 08:15:00',1,'2015-03-02 08:15:01');"
      "insert into shou values ('b6','2009-05-05 12:00:00',2,'y');"
      "insert into shou values ('b7',null,1,'');");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}, {"b2"}, {"b4"}, {"b6"}, {"o2"}}));
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b3"}, {"b5"}, {"b7"}}));

  // A moved printed-out order stays this run and goes with the next one's step 1.
  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}, {"b2"}, {"b4"}, {"o2"}}));
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b3"}, {"b5"}, {"b7"}}));
  EXPECT_TRUE(test_run_.form.Untouched());
}

// Without backup.dba the move fails silently after step 1 did its work.
TEST_F(OrderHistoryTest, MissingBackupIsSilent) {
  MakeOrder("insert into shou values ('o1','2009-06-01 10:00:00',2,'');");
  EXPECT_NO_THROW(upgrade::TidyOrderHistory(run()));
  EXPECT_EQ(Orders("order.dba"), Table{});
}

// Nothing due (a run started again): the orders stay where they are, and backup.dba is
// not written at all.
TEST_F(OrderHistoryTest, NothingDueMovesNothingAndLeavesBackupUnwritten) {
  MakeOrder("insert into shou values ('o1','2015-03-02 08:15:00',1,'x');");
  MakeBackup(
      "insert into shou values ('b1','2015-03-02 08:15:00',1,'2015-03-02 08:15:01');"
      "insert into shou values ('b2',null,1,'');");
  const int64_t version = BackupSchemaVersion();
  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(BackupSchemaVersion(), version);
  EXPECT_EQ(Orders("order.dba"), (Table{{"o1"}}));
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}, {"b2"}}));
  EXPECT_TRUE(test_run_.form.Untouched());
}

// A copy that fails (the two shou tables differ) deletes nothing from backup.dba.
TEST_F(OrderHistoryTest, FailedCopyDeletesNothing) {
  MakeOrder("");
  MakeBackup("insert into shou values ('b1','2009-12-31 23:59:59',1,'x',7);",
             "create table shou (快递单号 varchar(50), printime datetime, outb int, "
             "creatime varchar(20), extra int);");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), Table{});
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}}));
}

constexpr const char* kKeyedShouTable =
    "create table shou (编号 autoincrement(1,1) primary key, 快递单号 varchar(50), "
    "printime datetime, outb int, creatime varchar(20));";

// Whole orders, every column, sorted: two equal orders show as two equal lines.
Table WholeOrders(engine::Database& db) {
  Table rows = Rows(db, "select * from shou");
  std::sort(rows.begin(), rows.end());
  return rows;
}

// What the databases may hold before a move, and where one run leaves every order: each
// exactly as often as before, every due one in order.dba. Equal contents never make two
// orders one; with the counter key, a due backup row that order.dba holds with the same
// key and contents was copied by an earlier version of the move (whose copy and deletion
// took effect apart) and goes, and a key that order.dba gives to a different order keeps
// that backup row where it is while the other rows move.
struct MoveCase {
  const char* name;
  const char* table;
  const char* order_rows;  // order.dba before
  const char* backup_rows;
  Table order_after;
  Table backup_after;
};

const MoveCase kMoveCases[] = {
    // An order moved long ago and an equal one due now: both are orders.
    {"EqualOrderAlreadyInOrderWithoutKey",
     kShouTable,
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');",
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
     "insert into shou values ('b2','2011-05-05 10:00:00',1,'x');",
     {{"b1"}, {"b1"}},
     {{"b2"}}},
    // Two equal due rows in backup.dba and a third in order.dba: three orders.
    {"EqualOrdersOnBothSidesWithoutKey",
     kShouTable,
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');",
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');",
     {{"b1"}, {"b1"}, {"b1"}},
     {}},
    // A due order equal to one that stays in backup.dba (not due): only the due one moves.
    {"EqualOrderNotDueStaysWithoutKey",
     kShouTable,
     "insert into shou values ('b2','2011-05-05 10:00:00',1,'x');",
     "insert into shou values ('b2','2011-05-05 10:00:00',1,'x');"
     "insert into shou values ('b3','2009-02-02 10:00:00',1,'y');",
     {{"b2"}, {"b3"}},
     {{"b2"}}},
    {"ClashOfTwoOrders",
     kKeyedShouTable,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'o5','2012-01-01 10:00:00',1,'x');",
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'b5','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (6,'b6','2009-01-01 10:00:00',1,'x');",
     {{"5", "o5", "2012-01-01 10:00:00", "1", "x"}, {"6", "b6", "2009-01-01 10:00:00", "1", "x"}},
     {{"5", "b5", "2009-01-01 10:00:00", "1", "x"}}},
    // Copied earlier with its key and contents: the backup copy goes, the clash stays,
    // the rest moves.
    {"CopiedEarlierWithKey",
     kKeyedShouTable,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (4,'b4','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'o5','2012-01-01 10:00:00',1,'x');",
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (4,'b4','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'b5','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (6,'b6','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (7,'b7','2016-01-01 10:00:00',1,'x');",
     {{"4", "b4", "2009-01-01 10:00:00", "1", "x"},
      {"5", "o5", "2012-01-01 10:00:00", "1", "x"},
      {"6", "b6", "2009-01-01 10:00:00", "1", "x"}},
     {{"5", "b5", "2009-01-01 10:00:00", "1", "x"}, {"7", "b7", "2016-01-01 10:00:00", "1", "x"}}},
    // The same key with contents that differ only in letter case is another order.
    {"KeyWithOtherLetterCaseClashes",
     kKeyedShouTable,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (4,'B4','2009-01-01 10:00:00',1,'x');",
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (4,'b4','2009-01-01 10:00:00',1,'x');",
     {{"4", "B4", "2009-01-01 10:00:00", "1", "x"}},
     {{"4", "b4", "2009-01-01 10:00:00", "1", "x"}}},
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class OrderMoveTest : public OrderHistoryTest, public ::testing::WithParamInterface<MoveCase> {
 protected:
  Table After(const std::string& file) {
    auto db = OpenDatabase(dir_.File(file), file == "backup.dba" ? BackupPassword() : "");
    Table rows = WholeOrders(*db);
    if (std::string(GetParam().table) == kShouTable) {
      for (auto& row : rows) row.resize(1);  // the order number alone reads best here
    }
    return rows;
  }
};

TEST_P(OrderMoveTest, EveryOrderExactlyOnceWhereItBelongs) {
  const MoveCase& c = GetParam();
  MakeDatabase(dir_.File("order.dba"), "", std::string(c.table) + c.order_rows);
  MakeBackup(c.backup_rows, c.table);
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(After("order.dba"), c.order_after);
  EXPECT_EQ(After("backup.dba"), c.backup_after);

  // A further run changes nothing, and no table of the move is left behind.
  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(After("order.dba"), c.order_after);
  EXPECT_EQ(After("backup.dba"), c.backup_after);
  auto backup = OpenDatabase(dir_.File("backup.dba"), BackupPassword());
  EXPECT_EQ(backup->Tables(), std::vector<std::string>{"shou"});
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderMoveTest, ::testing::ValuesIn(kMoveCases),
                         [](const ::testing::TestParamInfo<MoveCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Many due rows whose keys order.dba holds (more than are looked up one key at a time):
// every other one is a copy made earlier and leaves backup.dba, the others are different
// orders and stay; the rows whose keys order.dba lacks move. A run started again on the
// rows that stay for good leaves backup.dba unwritten.
TEST_F(OrderHistoryTest, ManyHeldKeysWithKey) {
  constexpr int kHeld = 5000;
  auto make = [&](const std::string& file, const std::string& password, bool order) {
    MakeDatabase(dir_.File(file), password, kKeyedShouTable);
    auto db = OpenDatabase(dir_.File(file), password);
    for (int key = 1; key <= kHeld; ++key) {
      const bool same = key % 2 == 0;
      db->Execute("insert into shou (编号, 快递单号, printime, outb, creatime) values (" +
                  std::to_string(key) + ", '" + (order && !same ? "o" : "b") + std::to_string(key) +
                  "', '2009-01-01 10:00:00', 1, 'x')");
    }
    if (!order) {
      for (int key = 20001; key <= 20010; ++key) {
        db->Execute("insert into shou (编号, 快递单号, printime, outb, creatime) values (" +
                    std::to_string(key) + ", 'm" + std::to_string(key) +
                    "', '2009-01-01 10:00:00', 1, 'x')");
      }
    }
  };
  make("order.dba", "", true);
  make("backup.dba", BackupPassword(), false);
  auto count = [&](const std::string& file, const std::string& where) {
    auto db = OpenDatabase(dir_.File(file), file == "backup.dba" ? BackupPassword() : "");
    return Rows(*db, "select count(*) from shou where " + where)[0][0];
  };

  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(count("order.dba", "快递单号 like 'm%'"), "10");
  EXPECT_EQ(count("order.dba", "1=1"), std::to_string(kHeld + 10));
  EXPECT_EQ(count("backup.dba", "1=1"), std::to_string(kHeld / 2));
  EXPECT_EQ(count("backup.dba", "编号 mod 2 = 1"), std::to_string(kHeld / 2));

  const int64_t version = BackupSchemaVersion();
  const auto backup_bytes = std::filesystem::file_size(dir_.File("backup.dba"));
  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(BackupSchemaVersion(), version);
  EXPECT_EQ(std::filesystem::file_size(dir_.File("backup.dba")), backup_bytes);
  EXPECT_EQ(count("backup.dba", "1=1"), std::to_string(kHeld / 2));
  EXPECT_EQ(count("order.dba", "1=1"), std::to_string(kHeld + 10));
}

// A file that refuses its part of the move (a read-only file or a full disk would; here a
// trigger does, which the test lets run: the engine otherwise runs no trigger) refuses the
// whole move: the copy is undone with the refused deletion, or
// the deletion never happens after a refused copy. Under the refusal every order stays
// once in backup.dba, run after run; the next run that may write moves them.
struct RefusalCase {
  const char* name;
  const char* table;
  const char* file;     // the file that refuses
  const char* trigger;  // how
};

const RefusalCase kRefusalCases[] = {
    {"DeletionWithoutKey", kShouTable, "backup.dba",
     "create trigger refuse before delete on shou begin select raise(abort, 'disk full'); end"},
    {"DeletionWithKey", kKeyedShouTable, "backup.dba",
     "create trigger refuse before delete on shou begin select raise(abort, 'disk full'); end"},
    // The second row copied is refused: the first must not stay behind either.
    {"SecondCopiedRowWithoutKey", kShouTable, "order.dba",
     "create trigger refuse before insert on shou when (select count(*) from shou) >= 1 "
     "begin select raise(abort, 'disk full'); end"},
    {"SecondCopiedRowWithKey", kKeyedShouTable, "order.dba",
     "create trigger refuse before insert on shou when (select count(*) from shou) >= 1 "
     "begin select raise(abort, 'disk full'); end"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedMoveTest : public OrderHistoryTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedMoveTest, MovesNothingUntilTheFileMayBeWritten) {
  const RefusalCase& c = GetParam();
  MakeDatabase(dir_.File("order.dba"), "", c.table);
  MakeBackup(
      "insert into shou (快递单号, printime, outb, creatime) "
      "values ('b1','2009-12-31 23:59:59',1,'x');"
      "insert into shou (快递单号, printime, outb, creatime) "
      "values ('b2','2009-12-31 23:59:59',1,'x');",
      c.table);
  auto sqlite = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File(c.file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  sqlite(c.trigger);
  struct RunTriggers {
    RunTriggers() : old(engine::SetTriggersForTesting(true)) {}
    ~RunTriggers() { engine::SetTriggersForTesting(old); }
    bool old;
  } run_triggers;
  for (int refused_runs = 0; refused_runs < 2; ++refused_runs) {
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
    EXPECT_NO_THROW(upgrade::TidyOrderHistory(run()));
    test_run_.ADOQuery1.Close();
    EXPECT_EQ(Orders("order.dba"), Table{});
    EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}, {"b2"}}));
  }
  test_run_.ADOQuery1.SetConnectionString("");
  sqlite("drop trigger refuse");

  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}, {"b2"}}));
  EXPECT_EQ(Orders("backup.dba"), Table{});
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedMoveTest, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A process ended in the middle of the move (after the copy, before its commit) leaves
// both files as they were: the next open of either undoes what was written, and the next
// run moves every due order once.
TEST_F(OrderHistoryTest, MoveEndedBeforeItsCommitLeavesBothFilesAsTheyWere) {
  MakeOrder("insert into shou values ('o1','2011-06-01 10:00:00',1,'');");
  MakeBackup(
      "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
      "insert into shou values ('b2','2016-01-01 00:00:00',1,'x');");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The move's transaction as the step makes it, up to the deletion, then the end of
    // the process without any cleanup.
    auto backup = engine::Database::Open(dir_.File("backup.dba"), BackupPassword());
    backup->BeginTransaction();
    backup->Execute("insert into shou in '" + upgrade::InClauseDir(dir_.path()) +
                        "order.dba' select * from shou where printime<:star",
                    {{"star", engine::DateTime{2010, 1, 1, 0, 0, 0}}});
    backup->Execute("delete from shou where printime<:star",
                    {{"star", engine::DateTime{2010, 1, 1, 0, 0, 0}}});
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Orders("order.dba"), (Table{{"o1"}}));
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}, {"b2"}}));

  upgrade::TidyOrderHistory(run());
  test_run_.ADOQuery1.Close();
  EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}, {"o1"}}));
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b2"}}));
}

// Step 1 has no guard: an order table without outb fails the step before backup.dba is
// touched.
TEST_F(OrderHistoryTest, FirstStatementFailureLeavesTheRun) {
  MakeDatabase(dir_.File("order.dba"), "",
               "create table shou (快递单号 varchar(50), printime datetime);");
  MakeBackup("insert into shou values ('b1','2009-12-31 23:59:59',1,'x');");
  EXPECT_THROW(upgrade::TidyOrderHistory(run()), std::exception);
  EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}}));
}

}  // namespace
