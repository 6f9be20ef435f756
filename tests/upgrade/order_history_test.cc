// The order history tidy-up on small installations: old printed orders deleted from
// order.dba, old orders moved from backup.dba into order.dba.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/format_settings.h"
#include "tests/support/databases.h"
#include "tests/support/run_formats.h"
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

// A process ended between the copy and the deletion leaves the rows in both databases,
// never in neither. The next run copies them again: a table without a key then holds the
// order twice and the move completes; a table whose counter key refuses the second copy
// fails the copy as a whole, so nothing is deleted and the order stays in both.
TEST_F(OrderHistoryTest, InterruptedMoveLosesNothing) {
  struct Case {
    const char* table;
    Table order_after;
    Table backup_after;
  };
  const Case cases[] = {
      {"create table shou (快递单号 varchar(50), printime datetime, outb int, "
       "creatime varchar(20));",
       {{"b1"}, {"b1"}},
       {}},
      {"create table shou (编号 autoincrement(1,1) primary key, 快递单号 varchar(50), "
       "printime datetime, outb int, creatime varchar(20));",
       {{"b1"}},
       {{"b1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::filesystem::remove(dir_.File("order.dba"));
    std::filesystem::remove(dir_.File("backup.dba"));
    MakeDatabase(dir_.File("order.dba"), "", c.table);
    MakeBackup(
        "insert into shou (快递单号, printime, outb, creatime) "
        "values ('b1','2009-12-31 23:59:59',1,'x');",
        c.table);
    {
      // The copy of an earlier run that ended before its deletion.
      auto backup = OpenDatabase(dir_.File("backup.dba"), BackupPassword());
      backup->Execute("insert into shou in '" + upgrade::InClauseDir(dir_.path()) +
                          "order.dba' select * from shou where printime<:star",
                      {{"star", engine::DateTime{2010, 1, 1, 0, 0, 0}}});
    }
    upgrade::ConnectDatabase(test_run_.ADOQuery1, run(), "order.dba;Jet OLEDB:Database Password=");
    upgrade::TidyOrderHistory(run());
    EXPECT_EQ(Orders("order.dba"), c.order_after);
    EXPECT_EQ(Orders("backup.dba"), c.backup_after);
  }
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
