// The first half of the run's database work on broken installations: the probes that halt
// the run, the unguarded reads that leave it, and missing or damaged files whose failures
// are ignored.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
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
using test_support::ReadFile;
using test_support::RunDatabaseSteps;
using test_support::Scalar;
using test_support::StepsOutcome;

// The comparison is exact, so only "9810" and "9800" count as relaunch modes; "", "5", "98100" or
// "981" do not. ExpectHalted and the sendn check below both branch on this.
bool RelaunchMode(const std::string& start_param) {
  return start_param == "9810" || start_param == "9800";
}

// A fixture script without the lines that mention `word` (its table's creation and rows).
std::string ScriptWithout(const std::string& fixture, const std::string& word) {
  // Lines are matched by plain substring, so every line that contains `word` anywhere is dropped,
  // not only the lines of that table's own statements.
  std::istringstream in(ReadFile(test_support::FixturePath(fixture)));
  std::string script, line;
  while (std::getline(in, line)) {
    // Each kept line gets a newline appended, so the script ends with "\n" even when the fixture's
    // last line has none.
    if (line.find(word) == std::string::npos) script += line + "\n";
  }
  return script;
}

// No statement of the order schema upgrade or the account fix-ups ran on this order.dba.
void ExpectOrderSchemaNotRun(engine::Database& order) {
  // itemp and tuser.lb come from the order schema upgrade, and the admin row comes from the
  // account fix-ups. ColumnType yields "" for a column that does not exist, so all three checks
  // hold only if none of that work ran.
  EXPECT_TRUE(Fails(order, "select * from itemp"));
  EXPECT_EQ(ColumnType(order, "tuser", "lb"), "");
  EXPECT_EQ(Scalar(order, "select count(*) from tuser where 用户名='admin'"), "0");
}

// What HaltRun must have done.
void ExpectHalted(const StepsOutcome& outcome, const std::string& start_param) {
  // After a halt, skip_launch is 1 whatever the parameter. With "9810" the timer is enabled and
  // the form is not terminated. With "5" it is the reverse: timer1_enabled is 0 and terminated is
  // 1. form_closed stays 0 either way.
  EXPECT_EQ(outcome.skip_launch, 1);
  EXPECT_EQ(outcome.form.timer1_enabled, RelaunchMode(start_param) ? 1 : 0);
  EXPECT_EQ(outcome.form.terminated, RelaunchMode(start_param) ? 0 : 1);
  EXPECT_EQ(outcome.form.form_closed, 0);
}

// What a failure that leaves the run must have left alone.
void ExpectLeftWithoutHalt(const StepsOutcome& outcome, const std::string& step) {
  // This is the opposite of a halt: the exception escapes with skip_launch still 0 and the form
  // untouched. failed_step names the step that was running when it was thrown.
  EXPECT_EQ(outcome.ended, Ended::kFailure);
  EXPECT_EQ(outcome.failed_step, step);
  EXPECT_EQ(outcome.skip_launch, 0);
  EXPECT_TRUE(outcome.form.Untouched());
  // The report names neither a connection string nor the backup password.
  EXPECT_EQ(outcome.failure.find("Provider="), std::string::npos) << outcome.failure;
  EXPECT_EQ(outcome.failure.find("Password"), std::string::npos) << outcome.failure;
}

TEST(BrokenInstallation, BackupProbeHaltsTheRun) {
  struct Setup {
    const char* name;
    // Each setup spoils backup.dba in a fresh directory. Only lambdas without captures convert to
    // this function pointer.
    void (*make)(const test_support::TempDir& dir);
  };
  const Setup setups[] = {
      {"backup.dba missing",
       [](const test_support::TempDir& dir) {
         test_support::MakeInstallation(dir.path(), "full_run");
         std::filesystem::remove(dir.File("backup.dba"));
       }},
      {"backup.dba with another password",
       [](const test_support::TempDir& dir) {
         // The backup is made with password "4711" instead of BackupPassword(), so the run cannot
         // open it with its setting.
         test_support::MakeInstallation(dir.path(), "full_run", {{"backup.dba", "4711"}});
       }},
      {"backup.dba without 快递单号",
       [](const test_support::TempDir& dir) {
         test_support::MakeInstallation(dir.path(), "full_run");
         std::filesystem::remove(dir.File("backup.dba"));
         // The file is recreated with the right password, but its shou lacks 快递单号. The probe
         // therefore fails on the table's structure, not on opening the file.
         test_support::MakeDatabase(
             dir.File("backup.dba"), BackupPassword(),
             "CREATE TABLE shou (订单号 varchar(50), 固话 varchar(20));"
             "CREATE TABLE jxc_citem (id autoincrement(1,1) primary key, type int);"
             "CREATE TABLE sheng (省 varchar(50));");
       }},
  };
  for (const Setup& setup : setups) {
    // The four values cover both the relaunch and the terminate branch of ExpectHalted for each
    // setup.
    for (const char* start_param : {"9810", "9800", "", "5"}) {
      SCOPED_TRACE(std::string(setup.name) + ", StartParam '" + start_param + "'");
      test_support::TempDir dir;
      setup.make(dir);
      // The snapshot lets the test show that the probe neither creates a missing backup.dba nor
      // alters the bytes of an existing one.
      const bool had_backup = test_support::FileExists(dir.File("backup.dba"));
      const std::string backup_bytes = had_backup ? ReadFile(dir.File("backup.dba")) : "";

      StepsOutcome outcome = RunDatabaseSteps(dir.path(), start_param);
      EXPECT_EQ(outcome.ended, Ended::kBackupProbe) << outcome.failure;
      ExpectHalted(outcome, start_param);
      // The probe halts before UpgradeOrderSchema, so order.dba must show none of its effects.
      ExpectOrderSchemaNotRun(*OpenDatabase(dir.File("order.dba")));
      EXPECT_EQ(test_support::FileExists(dir.File("backup.dba")), had_backup);
      if (had_backup) {
        EXPECT_TRUE(ReadFile(dir.File("backup.dba")) == backup_bytes);
      }
    }
  }
}

TEST(BrokenInstallation, NarrowTemplateCodeHaltsAtTheOrderProbe) {
  for (const char* start_param : {"9800", ""}) {
    SCOPED_TRACE(std::string("StartParam '") + start_param + "'");
    test_support::TempDir dir;
    test_support::MakeInstallation(dir.path(), "full_run");
    std::filesystem::remove(dir.File("order.dba"));
    // This hand-made order.dba has report.code as varchar(2) and no itemp, itemlt or sendn. The
    // test expects the run to halt at the order probe, after the statements that create itemlt and
    // sendn.
    test_support::MakeDatabase(
        dir.File("order.dba"), "",
        "CREATE TABLE report (id varchar(20) primary key, name varchar(50), code varchar(2), "
        "numbo varchar(10), gname varchar(10));"
        "INSERT INTO report (id, name, code) VALUES ('ht-1', '百世', 'HT');"
        "CREATE TABLE userid (id varchar(20) primary key, name varchar(50));"
        "INSERT INTO userid (id, name) VALUES ('u1', '张三');"
        "CREATE TABLE tuser (用户名 varchar(50), 密码 varchar(50), type varchar(10), "
        "sess varchar(100), pv int);"
        "CREATE TABLE shou (订单号 varchar(50), 快递单号 varchar(50), 店铺 varchar(50));");

    StepsOutcome outcome = RunDatabaseSteps(dir.path(), start_param);
    EXPECT_EQ(outcome.ended, Ended::kOrderProbe) << outcome.failure;
    ExpectHalted(outcome, start_param);

    auto order = OpenDatabase(dir.File("order.dba"));
    // The statements before the probe ran ...
    EXPECT_EQ(ColumnType(*order, "itemlt", "name"), "varchar(50)");
    // sendn exists after the run only in the relaunch modes, so the select fails exactly for "".
    EXPECT_EQ(Fails(*order, "select * from sendn"), !RelaunchMode(start_param));
    // ... and none after it.
    EXPECT_EQ(Scalar(*order, "select code from report where id='ht-1'"), "HT");
    EXPECT_EQ(ColumnType(*order, "report", "code"), "varchar(2)");
    EXPECT_EQ(ColumnType(*order, "userid", "exledit"), "");
    EXPECT_EQ(ColumnType(*order, "tuser", "lb"), "");
    EXPECT_EQ(Scalar(*order, "select count(*) from tuser"), "0");
    // The index can still be created, which shows the run never made index_shoushop.
    EXPECT_FALSE(Fails(*order, "CREATE INDEX index_shoushop ON shou (店铺)"));
    // The backup database was upgraded before.
    auto backup = OpenDatabase(dir.File("backup.dba"), BackupPassword());
    // UpgradeBackupDatabase runs before UpgradeOrderSchema, so a halt at the order probe leaves
    // the backup already upgraded.
    EXPECT_EQ(ColumnType(*backup, "shou", "nation"), "varchar(32)");
  }
}

TEST(BrokenInstallation, UnguardedReadsOfADamagedOrderDatabaseLeaveTheRun) {
  struct Case {
    const char* name;
    const char* start_param;
    const char* without;  // the table order.dba is made without; null: no order.dba at all
    const char* step;     // the step whose unguarded read leaves the run
    // This is false only in the tuser case, where the backup upgrade has already run before
    // FixAccountRows fails.
    bool backup_untouched;
    void (*check)(const test_support::TempDir& dir);
  };
  const Case cases[] = {
      {"order.dba missing: the template check", "", nullptr, "FixTemplateCatalogue", true,
       [](const test_support::TempDir& dir) {
         // The first step fails on the missing file and must not leave an order.dba behind.
         EXPECT_FALSE(test_support::FileExists(dir.File("order.dba")));
       }},
      {"no table shou: the order table probe", "9810", "shou", "ProbeOrderSaddr", true,
       [](const test_support::TempDir& dir) {
         // Without shou, the saddr probe throws before the backup upgrade, so order.dba keeps its
         // old schema.
         ExpectOrderSchemaNotRun(*OpenDatabase(dir.File("order.dba")));
       }},
      {"no table tuser: the admin check", "9810", "tuser", "FixAccountRows", false,
       [](const test_support::TempDir& dir) {
         // The schema upgrade before it ran to its end.
         auto order = OpenDatabase(dir.File("order.dba"));
         EXPECT_EQ(ColumnType(*order, "report", "wpid"), "varchar(32)");
         EXPECT_TRUE(Fails(*order, "select * from tuser"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    test_support::MakeInstallation(dir.path(), "full_run");
    std::filesystem::remove(dir.File("order.dba"));
    // In the missing-file case, order.dba stays removed.
    if (c.without != nullptr) {
      test_support::MakeDatabase(dir.File("order.dba"), "",
                                 ScriptWithout("full_run/order.dba.sql", c.without));
    }
    // backup.dba exists in every case, since only order.dba is altered, so this read is
    // unconditional.
    const std::string backup_bytes = ReadFile(dir.File("backup.dba"));

    StepsOutcome outcome = RunDatabaseSteps(dir.path(), c.start_param);
    ExpectLeftWithoutHalt(outcome, c.step);
    if (c.backup_untouched) {
      EXPECT_TRUE(ReadFile(dir.File("backup.dba")) == backup_bytes);
    }
    c.check(dir);
  }
}

TEST(BrokenInstallation, MissingCatalogueFileOnlySkipsTheImports) {
  test_support::TempDir dir;
  test_support::MakeInstallation(dir.path(), "full_run");
  std::filesystem::remove(dir.File("report.dbn"));
  // The second pass runs on what the first left behind. Template addresses are filled only once
  // the first pass has added report's columns.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    StepsOutcome outcome = RunDatabaseSteps(dir.path(), "9810");
    // ASSERT ends the test at the first pass that does not finish, so the later checks never see a
    // half-run directory.
    ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;
    EXPECT_TRUE(outcome.form.Untouched());
  }
  auto order = OpenDatabase(dir.File("order.dba"));
  // With report.dbn gone, none of the six catalogue rows are imported on either pass.
  EXPECT_EQ(Scalar(*order,
                   "select count(*) from report where id in ('srky0','zjscn-1','pddzjs-1',"
                   "'taot0','jtht0','jthtcn-1')"),
            "0");
  // The statements after the imports still ran: the second pass filled the addresses.
  EXPECT_EQ(Scalar(*order, "select pturl from report where id='pddyto-1'"),
            std::string(VANDREL_TEMPLATE_BASE_URL) + "yto_one");
  // The run does not recreate the missing catalogue file.
  EXPECT_FALSE(test_support::FileExists(dir.File("report.dbn")));
}

TEST(BrokenInstallation, BackupWithoutProvinceTableGoesOn) {
  test_support::TempDir dir;
  test_support::MakeInstallation(dir.path(), "full_run");
  std::filesystem::remove(dir.File("backup.dba"));
  // The backup is made from the fixture script without every line naming sheng, which removes both
  // the table and its rows.
  test_support::MakeDatabase(dir.File("backup.dba"), BackupPassword(),
                             ScriptWithout("full_run/backup.dba.sql", "sheng"));

  StepsOutcome outcome = RunDatabaseSteps(dir.path(), "");
  ASSERT_EQ(outcome.ended, Ended::kFinished) << outcome.failed_step << ": " << outcome.failure;
  auto backup = OpenDatabase(dir.File("backup.dba"), BackupPassword());
  // sheng stays absent, yet the backup upgrade still reached nation, so the missing table's
  // failures were passed over.
  EXPECT_TRUE(Fails(*backup, "select * from sheng"));
  EXPECT_EQ(ColumnType(*backup, "shou", "nation"), "varchar(32)");
}

}  // namespace
