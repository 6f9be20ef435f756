// The first half of the run's database work on whole installations made from SQL scripts:
// the old one of the whole-program tests (tests/fixtures/full_run, from before every
// change), a current one beside that old installation's delivered report.dbn, and broken
// ones. The databases are checked afterwards with the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/database_steps.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::BackupPassword;
using test_support::ColumnType;
using test_support::Ended;
using test_support::Fails;
using test_support::OpenDatabase;
using test_support::Rows;
using test_support::RunDatabaseSteps;
using test_support::Scalar;
using test_support::StepsOutcome;

// The template base URL the current installation's addresses were made with.
constexpr char kFixtureBaseUrl[] = "https://templates.vandrel.example/print/";

const std::vector<std::string> kOrderTables = {"report", "userid", "tuser", "shou",
                                               "itemp",  "itemlt", "sendn"};
const std::vector<std::string> kBackupTables = {"shou", "jxc_citem", "sheng"};

upgrade::RunSettings FixtureSettings() {
  return upgrade::RunSettings{BackupPassword(), kFixtureBaseUrl};
}

struct ColumnCase {
  const char* table;
  const char* column;
  const char* type;
};

// Every column that the order schema upgrade creates or changes, with its type after.
const ColumnCase kOrderColumns[] = {
    {"itemp", "编号", "counter"},
    {"itemp", "gid", "tinyint"},
    {"itemp", "订单号", "varchar(50)"},
    {"itemp", "creatime", "varchar(20)"},
    {"itemp", "paytime", "varchar(20)"},
    {"itemp", "channel", "varchar(20)"},
    {"itemp", "编码", "varchar(20)"},
    {"itemp", "品名", "varchar(255)"},
    {"itemp", "规格", "varchar(50)"},
    {"itemp", "单价", "float"},
    {"itemp", "数量", "int"},
    {"itemp", "金额", "float"},
    {"itemp", "id", "varchar(50)"},
    {"itemlt", "name", "varchar(50)"},
    {"itemlt", "l1", "memo"},
    {"itemlt", "l2", "memo"},
    {"userid", "exledit", "bit"},
    {"report", "typtext3", "varchar(50)"},
    {"report", "did", "varchar(32)"},
    {"report", "cmid", "varchar(32)"},
    {"report", "zjid", "tinyint"},
    {"report", "pturl", "varchar(128)"},
    {"report", "wpid", "varchar(32)"},
    {"report", "code", "varchar(20)"},
    {"report", "gname", "varchar(16)"},
    {"tuser", "sesst", "varchar(100)"},
    {"tuser", "sort", "smallint"},
    {"tuser", "address", "varchar(200)"},
    {"tuser", "extime", "varchar(20)"},
    {"tuser", "shopid", "varchar(50)"},
    {"tuser", "down", "tinyint"},
    {"tuser", "tbid", "tinyint"},
    {"tuser", "prov", "varchar(32)"},
    {"tuser", "city", "varchar(32)"},
    {"tuser", "area", "varchar(32)"},
    {"tuser", "town", "varchar(32)"},
    {"tuser", "lb", "varchar(32)"},
    {"tuser", "shop", "varchar(32)"},
    {"tuser", "cp", "bit"},
    {"shou", "cpcode", "varchar(32)"},
    {"shou", "oaid", "varchar(128)"},
    {"shou", "快递单号", "varchar(255)"},
    {"shou", "sendname", "varchar(32)"},
    {"shou", "sendphone", "varchar(32)"},
    {"shou", "sltn", "int"},
    {"shou", "name", "varchar(32)"},
    {"shou", "refound", "tinyint"},
    {"shou", "shop", "varchar(32)"},
    {"shou", "nation", "varchar(32)"},
};

// Every column that the backup database upgrade creates or changes (saddr aside).
const ColumnCase kBackupColumns[] = {
    {"shou", "快递单号", "varchar(255)"},
    {"shou", "固话", "varchar(40)"},
    {"shou", "商家编码", "varchar(50)"},
    {"shou", "品名", "varchar(255)"},
    {"shou", "规格", "varchar(255)"},
    {"shou", "name", "varchar(32)"},
    {"shou", "sendname", "varchar(32)"},
    {"shou", "cpcode", "varchar(32)"},
    {"shou", "oaid", "varchar(128)"},
    {"shou", "sendphone", "varchar(32)"},
    {"shou", "sltn", "int"},
    {"shou", "refound", "tinyint"},
    {"shou", "shop", "varchar(32)"},
    {"shou", "nation", "varchar(32)"},
    {"jxc_citem", "shop", "varchar(50)"},
    {"jxc_citem", "lb", "varchar(32)"},
};

std::vector<std::string> Column(engine::Database& db, const std::string& sql) {
  std::vector<std::string> values;
  for (const auto& row : Rows(db, sql)) values.push_back(row.at(0));
  std::sort(values.begin(), values.end());
  return values;
}

class InstallationTest : public ::testing::Test {
 protected:
  // The old installation, with the release's delivered files beside it.
  void MakeOld() { test_support::MakeInstallation(dir_.path(), "full_run"); }
  // The current installation beside the same delivered report.dbn.
  void MakeCurrent() { MakeCurrentIn(dir_.path()); }
  static void MakeCurrentIn(const std::string& app_dir) {
    test_support::MakeInstallation(app_dir, "installation/current");
    test_support::MakeFixtureDatabase(app_dir, "full_run", "report.dbn");
  }
  std::unique_ptr<engine::Database> Order() { return OpenDatabase(dir_.File("order.dba")); }
  std::unique_ptr<engine::Database> Backup() {
    return OpenDatabase(dir_.File("backup.dba"), BackupPassword());
  }
  StepsOutcome Run(const std::string& start_param = "9810") {
    return RunDatabaseSteps(dir_.path(), start_param, FixtureSettings());
  }

  test_support::TempDir dir_;
};

// --- Old installation ----------------------------------------------------------------

TEST_F(InstallationTest, OldInstallationGetsEverySchemaChange) {
  MakeOld();
  StepsOutcome outcome = Run();
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;
  EXPECT_EQ(outcome.skip_launch, 0);
  EXPECT_TRUE(outcome.form.Untouched());
  EXPECT_FALSE(outcome.order_has_saddr);

  auto order = Order();
  for (const ColumnCase& c : kOrderColumns) {
    EXPECT_EQ(ColumnType(*order, c.table, c.column), c.type) << c.table << "." << c.column;
  }
  // Defaults of the new columns, seen on a new row.
  order->Execute("insert into itemp (订单号) values ('T1')");
  EXPECT_EQ(Rows(*order, "select gid, 单价, 数量, 金额 from itemp where 订单号='T1'"),
            (std::vector<std::vector<std::string>>{{"0", "0", "1", "0"}}));
  order->Execute("insert into shou (订单号) values ('T2')");
  EXPECT_EQ(Scalar(*order, "select sltn from shou where 订单号='T2'"), "0");
  order->Execute("insert into userid (id) values ('u9')");
  EXPECT_EQ(Scalar(*order, "select exledit from userid where id='u9'"), "True");
  // The indexes: a second creation fails; the sender index refuses a repeated phone.
  EXPECT_TRUE(Fails(*order, "CREATE INDEX index_shoushop ON shou (店铺)"));
  order->Execute("insert into sendn (sendname, sendphone) values ('a', '139')");
  EXPECT_TRUE(Fails(*order, "insert into sendn (sendname, sendphone) values ('b', '139')"));

  auto backup = Backup();
  for (const ColumnCase& c : kBackupColumns) {
    EXPECT_EQ(ColumnType(*backup, c.table, c.column), c.type) << c.table << "." << c.column;
  }
  EXPECT_EQ(ColumnType(*backup, "shou", "saddr"), "");
}

TEST_F(InstallationTest, OldInstallationGetsEveryValueChange) {
  MakeOld();
  StepsOutcome outcome = Run();
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;

  auto order = Order();
  // Identifier changes; 'pddsx-2' and 'sxcn-2' keep theirs because the new one was taken;
  // the 'SURE' templates are gone. The imports need the catalogue's columns, which this
  // run adds only after them: they take effect in the next run.
  EXPECT_EQ(Column(*order, "select id from report"),
            (std::vector<std::string>{"db0", "ht-1", "ht0", "kye0", "kyecn-2", "kyecn-3", "mine0",
                                      "pddkye0", "pddnone0", "pddsx-2", "pddsxky0", "pddymddky0",
                                      "pddyto-1", "rmdd0", "sf-1", "sxcn-2", "sxky0", "ymddky0",
                                      "zky0"}));
  EXPECT_EQ(Column(*order, "select gname from report where id='ht0' or id='ht-1'"),
            (std::vector<std::string>{"极兔(百世)", "极兔(百世)"}));
  EXPECT_EQ(Scalar(*order, "select code from report where id='ht-1'"), "HTKY");
  EXPECT_EQ(Scalar(*order, "select code from report where id='sf-1'"), "SF");
  // pturl did not exist while the address statements ran.
  EXPECT_EQ(Column(*order, "select pturl from report where pturl is not null"),
            std::vector<std::string>{});

  EXPECT_EQ(Column(*order, "select exledit from userid"),
            (std::vector<std::string>{"True", "True"}));

  EXPECT_EQ(Rows(*order, "select 用户名, type, lb, cp, pv from tuser order by 用户名"),
            (std::vector<std::vector<std::string>>{
                {"admin", "<null>", "线下", "False", "1"},
                {"desk1", "OTHERS", "<null>", "False", "0"},
                {"mall1", "TB", "天猫", "False", "0"},
                {"shop1", "TB", "淘宝", "False", "0"},
                {"shop2", "TB", "淘宝", "True", "0"},
                {"shop3", "TB", "<null>", "False", "0"},
            }));
  EXPECT_EQ(Scalar(*order, "select count(*) from sendn"), "0");

  auto backup = Backup();
  EXPECT_EQ(Column(*backup, "select 省 from sheng"),
            (std::vector<std::string>{"内蒙古自治区", "北京市", "甘肃省"}));
  // shop was only just added, so neither data correction of jxc_citem matches a row.
  EXPECT_EQ(
      Rows(*backup, "select name, type, lb from jxc_citem order by id"),
      (std::vector<std::vector<std::string>>{{"茶杯", "1", "<null>"}, {"茶壶", "3", "<null>"}}));
  // Existing rows keep their values through the widening.
  EXPECT_EQ(Rows(*backup, "select 订单号, 快递单号, 固话, 品名 from shou order by 编号"),
            (std::vector<std::vector<std::string>>{{"B001", "YT001", "010-1234", "茶杯"},
                                                   {"B002", "YT002", "<null>", "<null>"},
                                                   {"B003", "YT003", "<null>", "<null>"},
                                                   {"B004", "YT004", "<null>", "<null>"},
                                                   {"B005", "YT005", "<null>", "<null>"},
                                                   {"B006", "YT006", "<null>", "<null>"}}));
}

TEST_F(InstallationTest, OldInstallationSecondRunFillsAddressesAndImports) {
  MakeOld();
  ASSERT_EQ(Run().ended, Ended::kFinished);
  StepsOutcome outcome = Run();
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;

  auto order = Order();
  const std::string url = kFixtureBaseUrl;
  EXPECT_EQ(Rows(*order, "select id, pturl from report where numbo='PD' order by id"),
            (std::vector<std::vector<std::string>>{
                {"ht-1", url + "htky_one"},
                {"pddkye0", url + "kye_std"},
                {"pddnone0", "<null>"},  // no code, no address
                {"pddsx-2", "<null>"},   // ends in neither "0" nor "-1"
                {"pddsxky0", url + "sx_std"},
                {"pddymddky0", url + "yto_std"},
                {"pddyto-1", url + "yto_one"},
                {"pddzjs-1", "<null>"},  // imported after the address statements ran
            }));
  EXPECT_EQ(Scalar(*order, "select pturl from report where id='ymddky0'"), "<null>");
  // The imports, the conditional pair included; nothing else of the catalogue.
  EXPECT_EQ(
      Column(*order,
             "select id from report where id in ('srky0','zjscn-1','pddzjs-1','taot0',"
             "'jtht0','jthtcn-1','ems0')"),
      (std::vector<std::string>{"jtht0", "jthtcn-1", "pddzjs-1", "srky0", "taot0", "zjscn-1"}));
  EXPECT_EQ(Scalar(*order, "select name from report where id='jtht0'"), "极兔快递");
  // The admin row made by the first run gets its type from the schema upgrade.
  EXPECT_EQ(Rows(*order, "select type, lb from tuser where 用户名='admin'"),
            (std::vector<std::vector<std::string>>{{"OTHERS", "线下"}}));
  EXPECT_EQ(Scalar(*order, "select count(*) from tuser where 用户名='admin'"), "1");
}

TEST_F(InstallationTest, BackupGetsSaddrOnlyWhenOrderTableHasIt) {
  struct Case {
    const char* order_column;  // added to shou of order.dba first; empty for none
    bool expect_saddr;
  };
  const Case cases[] = {{"", false}, {"saddr", true}, {"SADDR", true}, {"Saddr", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order_column);
    test_support::TempDir dir;
    test_support::MakeInstallation(dir.path(), "full_run");
    if (*c.order_column) {
      OpenDatabase(dir.File("order.dba"))
          ->Execute(std::string("alter table shou add column ") + c.order_column + " varchar(255)");
    }
    StepsOutcome outcome = RunDatabaseSteps(dir.path(), "", FixtureSettings());
    ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failure;
    EXPECT_EQ(outcome.order_has_saddr, c.expect_saddr);
    auto backup = OpenDatabase(dir.File("backup.dba"), BackupPassword());
    EXPECT_EQ(ColumnType(*backup, "shou", "saddr"), c.expect_saddr ? "varchar(255)" : "");
    // The columns on either side of statement 13 are there in both cases.
    EXPECT_EQ(ColumnType(*backup, "shou", "cpcode"), "varchar(32)");
    EXPECT_EQ(ColumnType(*backup, "shou", "oaid"), "varchar(128)");
  }
}

TEST_F(InstallationTest, SenderTableOnlyInRelaunchModes) {
  struct Case {
    const char* start_param;
    bool relaunch;
  };
  const Case cases[] = {{"9810", true}, {"9800", true},   {"", false},
                        {"1", false},   {"98100", false}, {"981", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("StartParam '") + c.start_param + "'");
    test_support::TempDir dir;
    test_support::MakeInstallation(dir.path(), "full_run");
    StepsOutcome outcome = RunDatabaseSteps(dir.path(), c.start_param, FixtureSettings());
    ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failure;
    EXPECT_TRUE(outcome.form.Untouched());
    auto order = OpenDatabase(dir.File("order.dba"));
    EXPECT_EQ(Fails(*order, "select * from sendn"), !c.relaunch);
    if (c.relaunch) {
      EXPECT_EQ(ColumnType(*order, "sendn", "sendphone"), "varchar(50)");
      // The unique index exists: a second one of that name cannot be made.
      EXPECT_TRUE(Fails(*order, "CREATE UNIQUE INDEX index_sendn ON sendn (sendphone)"));
    }
  }
}

// The backup password is the run's setting, not a text of the step.
TEST_F(InstallationTest, BackupOpensWithThePasswordSetting) {
  test_support::MakeInstallation(dir_.path(), "full_run", {{"backup.dba", "7391"}});
  upgrade::RunSettings settings = FixtureSettings();
  settings.backup_password = "7391";
  StepsOutcome outcome = RunDatabaseSteps(dir_.path(), "", settings);
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;
  auto backup = OpenDatabase(dir_.File("backup.dba"), "7391");
  EXPECT_EQ(ColumnType(*backup, "shou", "nation"), "varchar(32)");
}

// --- Current installation ------------------------------------------------------------

TEST_F(InstallationTest, CurrentInstallationStaysAsItIs) {
  for (const char* start_param : {"9810", ""}) {
    SCOPED_TRACE(std::string("StartParam '") + start_param + "'");
    test_support::TempDir dir;
    MakeCurrentIn(dir.path());
    std::string order_before, backup_before;
    {
      order_before = test_support::Dump(*OpenDatabase(dir.File("order.dba")), kOrderTables);
      backup_before = test_support::Dump(*OpenDatabase(dir.File("backup.dba"), BackupPassword()),
                                         kBackupTables);
    }
    StepsOutcome outcome = RunDatabaseSteps(dir.path(), start_param, FixtureSettings());
    ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;
    EXPECT_EQ(outcome.skip_launch, 0);
    EXPECT_TRUE(outcome.form.Untouched());

    auto order = OpenDatabase(dir.File("order.dba"));
    EXPECT_EQ(test_support::Dump(*order, kOrderTables), order_before);
    EXPECT_EQ(Scalar(*order, "select exledit from userid where id='u2'"), "False");
    auto backup = OpenDatabase(dir.File("backup.dba"), BackupPassword());
    EXPECT_EQ(test_support::Dump(*backup, kBackupTables), backup_before);
  }
}

// Stray old values in a current installation: every statement is still attempted after
// the schema statements before it failed, so each is corrected.
TEST_F(InstallationTest, CurrentInstallationStillCorrectsStrayValues) {
  MakeCurrent();
  {
    auto order = Order();
    // Its new identifier is taken, so it is cut down to 'ky0' by the last identifier fix.
    order->Execute(
        "insert into report (id, name, code, gname) values ('kycn-2', '跨越旧', 'KYE', '百世')");
    order->Execute("insert into report (id, name, code) values ('sure9', '速尔', 'SURE')");
    order->Execute("insert into userid (id, name, exledit) values ('u3', '王五', false)");
    order->Execute("insert into tuser (用户名, 密码, type) values ('old1', '1', 'OT')");
    order->Execute("insert into tuser (用户名, type, sess) values ('old2', 'TM', 's')");
    order->Execute("update tuser set type=null where 用户名='admin'");
    auto backup = Backup();
    backup->Execute("insert into jxc_citem (name, type, shop, lb) values ('x', 1, 's2', null)");
    backup->Execute("insert into jxc_citem (name, type, shop, lb) values ('y', 5, 'admin', 'Q')");
    backup->Execute("insert into sheng (省) values ('内蒙古')");
  }
  StepsOutcome outcome = Run("");
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;

  auto order = Order();
  EXPECT_EQ(Rows(*order, "select id, gname from report where name='跨越旧'"),
            (std::vector<std::vector<std::string>>{{"ky0", "极兔(百世)"}}));
  EXPECT_EQ(Scalar(*order, "select count(*) from report where code='SURE'"), "0");
  EXPECT_EQ(Scalar(*order, "select exledit from userid where id='u3'"), "False");
  EXPECT_EQ(
      Rows(
          *order,
          "select type, lb, cp from tuser where 用户名 in ('old1','old2','admin') order by 用户名"),
      (std::vector<std::vector<std::string>>{
          {"OTHERS", "线下", "False"}, {"OTHERS", "<null>", "True"}, {"TB", "天猫", "False"}}));
  auto backup = Backup();
  EXPECT_EQ(Rows(*backup, "select type, lb from jxc_citem where name in ('x','y') order by name"),
            (std::vector<std::vector<std::string>>{{"1", "TB"}, {"0", "OTHERS"}}));
  EXPECT_EQ(Scalar(*backup, "select count(*) from sheng where 省='内蒙古'"), "0");
  EXPECT_EQ(Scalar(*backup, "select count(*) from sheng where 省='内蒙古自治区'"), "2");
}

}  // namespace
