// The order history tidy-up on small installations: old printed orders deleted from
// order.dba, old orders moved from backup.dba into order.dba.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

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
// not written at all: no mark of a move is left behind (with the mark left, the next run
// would take order.dba's equal rows for copies of backup.dba's), nor made and cleared.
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
  auto backup = OpenDatabase(dir_.File("backup.dba"), BackupPassword());
  EXPECT_THROW(Rows(*backup, "select * from shou_moving"), std::exception);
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

// What an earlier run can leave behind, and what one complete run makes of it: every order
// exactly once across the two databases, every due one in order.dba. Without a key, rows
// compare whole; with the counter key, a key order.dba gives to a different order keeps
// that backup row where it is, and the others still move.
struct ConvergeCase {
  const char* name;
  const char* table;
  const char* order_rows;   // order.dba before
  const char* backup_rows;  // backup.dba before the earlier run
  bool earlier_copy;        // an earlier run marked the move, copied the due rows and ended
  const char* later_rows;   // rows backup.dba received after the earlier run
  Table order_after;
  Table backup_after;
};

const ConvergeCase kConvergeCases[] = {
    {"KilledAfterCopyWithoutKey",
     kShouTable,
     "",
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
     "insert into shou values ('b2','2011-05-05 10:00:00',1,'x');",
     true,
     "insert into shou values ('b3','2009-02-02 10:00:00',1,'y');",
     {{"b1"}, {"b3"}},
     {{"b2"}}},
    {"KilledAfterCopyWithKey",
     kKeyedShouTable,
     "",
     "insert into shou (快递单号, printime, outb, creatime) "
     "values ('b1','2009-12-31 23:59:59',1,'x');"
     "insert into shou (快递单号, printime, outb, creatime) "
     "values ('b2','2011-05-05 10:00:00',1,'x');",
     true,
     "insert into shou (快递单号, printime, outb, creatime) "
     "values ('b3','2009-02-02 10:00:00',1,'y');",
     {{"b1"}, {"b3"}},
     {{"b2"}}},
    // Two identical due rows without a key are two rows: both move, once each.
    {"KilledAfterCopyOfEqualRowsWithoutKey",
     kShouTable,
     "",
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');"
     "insert into shou values ('b1','2009-12-31 23:59:59',1,'x');",
     true,
     "",
     {{"b1"}, {"b1"}},
     {}},
    {"ClashOfTwoOrders",
     kKeyedShouTable,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'o5','2012-01-01 10:00:00',1,'x');",
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'b5','2009-01-01 10:00:00',1,'x');"
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (6,'b6','2009-01-01 10:00:00',1,'x');",
     false,
     "",
     {{"b6"}, {"o5"}},
     {{"b5"}}},
    // The same clash after an earlier run copied b6 and ended.
    {"ClashAfterKilledCopy",
     kKeyedShouTable,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'o5','2012-01-01 10:00:00',1,'x');",
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (6,'b6','2009-01-01 10:00:00',1,'x');",
     true,
     "insert into shou (编号, 快递单号, printime, outb, creatime) "
     "values (5,'b5','2009-01-01 10:00:00',1,'x');",
     {{"b6"}, {"o5"}},
     {{"b5"}}},
};

void PrintTo(const ConvergeCase& c, std::ostream* os) { *os << c.name; }

class OrderMoveConvergesTest : public OrderHistoryTest,
                               public ::testing::WithParamInterface<ConvergeCase> {};

TEST_P(OrderMoveConvergesTest, OneCompleteRunFinishesTheMove) {
  const ConvergeCase& c = GetParam();
  MakeDatabase(dir_.File("order.dba"), "", std::string(c.table) + c.order_rows);
  MakeBackup(c.backup_rows, c.table);
  auto backup = OpenDatabase(dir_.File("backup.dba"), BackupPassword());
  if (c.earlier_copy) {
    backup->Execute("create table shou_moving (started datetime)");
    backup->Execute("insert into shou in '" + upgrade::InClauseDir(dir_.path()) +
                        "order.dba' select * from shou where printime<:star",
                    {{"star", engine::DateTime{2010, 1, 1, 0, 0, 0}}});
  }
  for (const std::string& statement : test_support::SplitSqlScript(c.later_rows)) {
    backup->Execute(statement);
  }
  backup.reset();
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), c.order_after);
  EXPECT_EQ(Orders("backup.dba"), c.backup_after);

  // A further run changes nothing.
  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), c.order_after);
  EXPECT_EQ(Orders("backup.dba"), c.backup_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderMoveConvergesTest, ::testing::ValuesIn(kConvergeCases),
                         [](const ::testing::TestParamInfo<ConvergeCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// backup.dba refuses the deletion (as a read-only file or a full disk refuses it; here a
// trigger does): the rows stay in both, the run goes on, a run under the same refusal
// copies nothing twice, and the next run that may delete removes the copies from
// backup.dba without copying them again.
class RefusedDeletionTest : public OrderHistoryTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedDeletionTest, IsFinishedByTheNextRun) {
  MakeDatabase(dir_.File("order.dba"), "", GetParam());
  MakeBackup(
      "insert into shou (快递单号, printime, outb, creatime) "
      "values ('b1','2009-12-31 23:59:59',1,'x');",
      GetParam());
  auto refuse = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("backup.dba").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  refuse("create trigger refuse before delete on shou begin select raise(abort, 'disk full'); end");
  for (int refused_runs = 0; refused_runs < 2; ++refused_runs) {
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
    EXPECT_NO_THROW(upgrade::TidyOrderHistory(run()));
    EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}}));
    EXPECT_EQ(Orders("backup.dba"), (Table{{"b1"}}));
  }
  test_run_.ADOQuery1.Close();
  test_run_.ADOQuery1.SetConnectionString("");
  refuse("drop trigger refuse");

  upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
  upgrade::TidyOrderHistory(run());
  EXPECT_EQ(Orders("order.dba"), (Table{{"b1"}}));
  EXPECT_EQ(Orders("backup.dba"), Table{});
}

INSTANTIATE_TEST_SUITE_P(Tables, RefusedDeletionTest,
                         ::testing::Values(kShouTable, kKeyedShouTable),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.index == 0 ? "WithoutKey" : "WithKey");
                         });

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
