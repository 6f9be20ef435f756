// The order schema upgrade and the account fix-ups on their own, on small order databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/steps.h"

namespace {

using test_support::ColumnType;
using test_support::Fails;
using test_support::OpenDatabase;
using test_support::Rows;
using test_support::Scalar;
using Table = std::vector<std::vector<std::string>>;

// The current account table.
constexpr char kAccountTable[] =
    "CREATE TABLE tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), "
    "sess varchar(100), pv int, lb varchar(32), cp logical)";

// Holds what one schema upgrade leaves behind, copied out so tests can check it after the TestRun
// is gone: whether the run goes on, the run state's SkipLaunch value, and the recording form with
// its timer and termination marks.
struct Result {
  bool goes_on = true;
  int32_t skip_launch = 0;
  test_support::RecordingForm form;
};

// Each call builds its own TestRun on dir, so no state carries over between calls. It runs
// UpgradeOrderSchema once and copies state and form into result before the TestRun is destroyed on
// return.
Result UpgradeOrder(const test_support::TempDir& dir, const std::string& start_param) {
  test_support::TestRun test(dir.path(), start_param);
  Result result;
  result.goes_on = upgrade::UpgradeOrderSchema(test.run());
  result.skip_launch = test.state.SkipLaunch;
  result.form = test.form;
  return result;
}

// Runs the account fix-ups on the connection the schema upgrade leaves.
void FixAccounts(const test_support::TempDir& dir) {
  test_support::TestRun test(dir.path(), "9810");
  upgrade::Run run = test.run();
  // FixAccountRows works through ADOQuery1, so the connection has to be opened first; the empty
  // password matches the empty one MakeDatabase gives order.dba in these tests.
  upgrade::ConnectDatabase(run.ADOQuery1, run, "order.dba;Jet OLEDB:Database Password=");
  upgrade::FixAccountRows(run);
  // On success the fix-ups leave the form as it was: no timer switched on, no termination.
  EXPECT_TRUE(test.form.Untouched());
}

// The installation gets an older itemp table holding only 编号, 订单号 and 品名, plus one row. The
// upgrade adds id as varchar(50) and widens 品名 to varchar(255) in place. The existing row keeps
// its values, with id null.
TEST(OrderSchema, OlderItemTableGetsItsIdentifierAndWiderName) {
  test_support::TempDir dir;
  test_support::MakeInstallation(dir.path(), "full_run");
  OpenDatabase(dir.File("order.dba"))
      ->Execute(
          "CREATE TABLE itemp (编号 autoincrement(1,1) primary key, 订单号 varchar(50), 品名 "
          "varchar(50))");
  OpenDatabase(dir.File("order.dba"))
      ->Execute("insert into itemp (订单号, 品名) values ('A001', '茶杯')");

  Result result = UpgradeOrder(dir, "");
  EXPECT_TRUE(result.goes_on);
  auto order = OpenDatabase(dir.File("order.dba"));
  EXPECT_EQ(ColumnType(*order, "itemp", "id"), "varchar(50)");
  EXPECT_EQ(ColumnType(*order, "itemp", "品名"), "varchar(255)");
  EXPECT_EQ(ColumnType(*order, "itemp", "gid"), "");  // the older table is not replaced
  EXPECT_EQ(Rows(*order, "select 订单号, 品名, id from itemp"),
            (Table{{"A001", "茶杯", "<null>"}}));
  // A name longer than the old width now fits.
  order->Execute("insert into itemp (品名) values ('" + std::string(100, 'x') + "')");
}

// Two sendn rows share the phone '139', and both survive the upgrade. The later check that
// index_sendn can still be created shows the upgrade left no index of that name. tuser.cp turning
// into bit shows the later steps still ran.
TEST(OrderSchema, RepeatedSenderPhonesLeaveTheIndexOutAndTheRestGoesOn) {
  test_support::TempDir dir;
  test_support::MakeInstallation(dir.path(), "full_run");
  {
    auto order = OpenDatabase(dir.File("order.dba"));
    order->Execute(
        "CREATE TABLE sendn (id autoincrement(1,1) primary key,sendname varchar(50),sendphone "
        "varchar(50))");
    order->Execute("insert into sendn (sendname, sendphone) values ('a', '139')");
    order->Execute("insert into sendn (sendname, sendphone) values ('b', '139')");
  }
  Result result = UpgradeOrder(dir, "9800");
  EXPECT_TRUE(result.goes_on);
  EXPECT_TRUE(result.form.Untouched());
  auto order = OpenDatabase(dir.File("order.dba"));
  EXPECT_EQ(Scalar(*order, "select count(*) from sendn where sendphone='139'"), "2");
  EXPECT_FALSE(Fails(*order, "CREATE UNIQUE INDEX index_sendn ON sendn (sendname)"));
  EXPECT_EQ(ColumnType(*order, "tuser", "cp"), "bit");
}

TEST(OrderSchema, ProbeWithoutItsTemplateRowGoesOn) {
  test_support::TempDir dir;
  test_support::MakeInstallation(dir.path(), "full_run");
  // Deleting the report row with id 'ht-1' takes away the probe's template row. The upgrade must
  // still go on, with SkipLaunch 0 and the form untouched.
  OpenDatabase(dir.File("order.dba"))->Execute("delete from report where id='ht-1'");
  Result result = UpgradeOrder(dir, "");
  EXPECT_TRUE(result.goes_on);
  EXPECT_EQ(result.skip_launch, 0);
  EXPECT_TRUE(result.form.Untouched());
  EXPECT_EQ(ColumnType(*OpenDatabase(dir.File("order.dba")), "tuser", "cp"), "bit");
}

// Each start parameter gets a fresh empty directory, so order.dba is always missing. Both halt
// with SkipLaunch 1. "9810" enables timer1 without terminating, "3" terminates without enabling
// it, and neither creates order.dba.
TEST(OrderSchema, MissingOrderDatabaseHaltsAtTheProbe) {
  for (const char* start_param : {"9810", "3"}) {
    SCOPED_TRACE(start_param);
    test_support::TempDir dir;
    Result result = UpgradeOrder(dir, start_param);
    EXPECT_FALSE(result.goes_on);
    EXPECT_EQ(result.skip_launch, 1);
    EXPECT_EQ(result.form.timer1_enabled, std::string(start_param) == "9810" ? 1 : 0);
    EXPECT_EQ(result.form.terminated, std::string(start_param) == "9810" ? 0 : 1);
    EXPECT_FALSE(test_support::FileExists(dir.File("order.dba")));
  }
}

TEST(AccountRows, NormalisesTypesLabelsAndPlaceholderPasswords) {
  test_support::TempDir dir;
  test_support::MakeDatabase(
      dir.File("order.dba"), "",
      std::string(kAccountTable) +
          ";"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a1', '1', 'TB', 's');"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a2', '11', NULL, 's');"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a3', 'x', 'TB', NULL);"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a4', 'x', 'TM', 's');"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a5', '1', 'TM', NULL);"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a6', 'x', 'OT', 's');"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a7', 'x', 'XX', 's');"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a8', NULL, NULL, NULL);"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('admin', 'x', 'TB', NULL);"
          "INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('admin', 'y', NULL, NULL)");
  FixAccounts(dir);
  auto order = OpenDatabase(dir.File("order.dba"));
  // Sorting by name and then password fixes the order of the two admin rows, 'x' before 'y'. The
  // expected rows show cp True only where the password is '1' (a1, a5). TM becomes TB with lb 天猫,
  // OT becomes OTHERS, unknown types like XX stay as they are, and every admin row gets 线下
  // whatever its type.
  EXPECT_EQ(Rows(*order, "select 用户名, type, lb, cp from tuser order by 用户名, 密码"),
            (Table{
                {"a1", "TB", "淘宝", "True"},
                {"a2", "TB", "淘宝", "False"},
                {"a3", "TB", "<null>", "False"},
                {"a4", "TB", "天猫", "False"},
                {"a5", "TB", "天猫", "True"},
                {"a6", "OTHERS", "<null>", "False"},
                {"a7", "XX", "<null>", "False"},
                {"a8", "<null>", "<null>", "False"},
                {"admin", "TB", "线下", "False"},
                {"admin", "<null>", "线下", "False"},
            }));
}

TEST(AccountRows, MissingAdminAccountIsCreated) {
  test_support::TempDir dir;
  test_support::MakeDatabase(
      dir.File("order.dba"), "",
      std::string(kAccountTable) +
          ";INSERT INTO tuser (用户名, 密码, type, sess) VALUES ('a1', 'x', 'TB', NULL)");
  // With no admin row present, one is inserted with pv 1 and lb 线下 and every other column null. a1
  // is left as it was except for cp, which becomes False.
  FixAccounts(dir);
  auto order = OpenDatabase(dir.File("order.dba"));
  EXPECT_EQ(Rows(*order, "select 用户名, 密码, type, sess, pv, lb, cp from tuser order by 用户名"),
            (Table{
                {"a1", "x", "TB", "<null>", "<null>", "<null>", "False"},
                {"admin", "<null>", "<null>", "<null>", "1", "线下", "False"},
            }));
}

TEST(AccountRows, UnreadableOrRefusingAccountTableLeavesTheStep) {
  struct Case {
    const char* name;
    const char* script;
  };
  // Both scripts make FixAccountRows throw. The first has no tuser table. The second has a tuser
  // table lacking the columns the fix-ups write.
  const Case cases[] = {
      {"no tuser", "CREATE TABLE report (id varchar(20))"},
      {"insert refused", "CREATE TABLE tuser (用户名 varchar(50), lb varchar(32))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::MakeDatabase(dir.File("order.dba"), "", c.script);
    test_support::TestRun test(dir.path(), "9810");
    upgrade::Run run = test.run();
    upgrade::ConnectDatabase(run.ADOQuery1, run, "order.dba;Jet OLEDB:Database Password=");
    EXPECT_ANY_THROW(upgrade::FixAccountRows(run));
    // The exception reaches the caller without setting SkipLaunch or touching the form, so halting
    // the run is left to whoever catches it.
    EXPECT_EQ(test.state.SkipLaunch, 0);
    EXPECT_TRUE(test.form.Untouched());
  }
}

}  // namespace
