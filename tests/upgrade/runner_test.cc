// The statement runner over real databases: the exact connection strings, the guarded
// forms and their failure rules, HaltRun and FinishRun, and statement lists with blocks,
// probes and statements reserved for the relaunch modes.
#include "upgrade/runner.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/exception.h"
#include "tests/support/databases.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"

namespace {

using test_support::MakeDatabase;
using test_support::OpenDatabase;
using test_support::Scalar;
using upgrade::Guard;
using upgrade::When;

// Two rows with printime left null; Count starts at "2", and the date tests rely on neither row
// having a date yet.
constexpr char kOrders[] =
    "CREATE TABLE shou (id int, name varchar(10), printime datetime);"
    "INSERT INTO shou (id, name) VALUES (1, 'a');"
    "INSERT INTO shou (id, name) VALUES (2, 'b');";

// Each test gets a fresh order.dba and has ADOQuery1 connected to it through the run.
class RunnerTest : public testing::Test {
 protected:
  RunnerTest() : test(dir.path()) {
    MakeDatabase(dir.File("order.dba"), "", kOrders);
    upgrade::ConnectDatabase(test.ADOQuery1, test.run(), "order.dba");
  }

  // Opens its own connection on each call, so it sees what the run wrote rather than ADOQuery1's
  // state. `where` must begin with a blank, as in " where id=1".
  std::string Count(const std::string& where = "") {
    return Scalar(*OpenDatabase(dir.File("order.dba")), "select count(*) from shou" + where);
  }

  test_support::TempDir dir;
  test_support::TestRun test;
};

// The directory and file are joined with no separator, so dir.path() must end in "/". BackupSuffix
// adds the password clause with the settings' password, and a suffix that already carries an empty
// clause passes through unchanged.
TEST_F(RunnerTest, ConnectionStringsOfTheRun) {
  test.settings.backup_password = "3967";
  const std::string p = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.path();
  const std::string pw = ";Jet OLEDB:Database Password=";
  EXPECT_EQ(upgrade::JetConnectionString(dir.path(), "order.dba"), p + "order.dba");
  EXPECT_EQ(upgrade::JetConnectionString(dir.path(), upgrade::BackupSuffix(test.run())),
            p + "backup.dba" + pw + "3967");
  for (const char* file : {"order.dba", "report.dbn", "code.dbn"}) {
    EXPECT_EQ(upgrade::JetConnectionString(dir.path(), std::string(file) + pw), p + file + pw);
  }
}

// A directory holding ';' or quotes and a password with blanks at its ends, quotes or ';'
// reach the engine exactly as given: the connection string quotes them.
TEST_F(RunnerTest, ConnectionStringsCarryAnyDirectoryAndPassword) {
  struct Case {
    const char* directory;
    const char* password;
  };
  const Case cases[] = {
      {"shop;one", "3967"},      {"it's \"here\"", "3967"}, {" blank ", " pass word "},
      {"plain", "p;w=1"},        {"plain", "'quoted'"},     {"plain", "\"a\"\"b\""},
      {"semi;colon", "x;\"y' "}, {"plain", "\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " / [" + c.password + "]");
    // A trailing "/" is added because the connection string joins the directory and the file name
    // directly.
    const std::string app_dir = dir.File(c.directory) + "/";
    std::filesystem::create_directories(app_dir);
    MakeDatabase(app_dir + "backup.dba", c.password, "CREATE TABLE t (a int)");
    MakeDatabase(app_dir + "order.dba", "", "CREATE TABLE t (a int)");
    test_support::TestRun other(app_dir, "9800");
    other.settings.backup_password = c.password;
    upgrade::ConnectDatabase(other.ADOQuery1, other.run(), upgrade::BackupSuffix(other.run()));
    // The insert succeeds only if the password reached the engine exactly; reading the row back
    // with the same password confirms it.
    EXPECT_TRUE(upgrade::RunProbeStatement(other.run(), "insert into t values (1)"));
    upgrade::ConnectDatabase(other.ADOQuery1, other.run(),
                             "order.dba;Jet OLEDB:Database Password=");
    EXPECT_TRUE(upgrade::RunStatement(other.run(), "insert into t values (2)"));
    EXPECT_EQ(other.state.SkipLaunch, 0);
    EXPECT_EQ(Scalar(*OpenDatabase(app_dir + "backup.dba", c.password), "select a from t"), "1");
    EXPECT_EQ(Scalar(*OpenDatabase(app_dir + "order.dba"), "select a from t"), "2");
    // Each case gets its own directory, removed afterwards, so one case's databases cannot satisfy
    // the next.
    std::filesystem::remove_all(app_dir);
  }
}

// The query is open with both rows when it is reconnected; afterwards it must be inactive and
// carry the new connection string.
TEST_F(RunnerTest, ConnectDatabaseClosesAnOpenQueryFirst) {
  upgrade::OpenQuery(test.ADOQuery1, "select id from shou");
  ASSERT_TRUE(test.ADOQuery1.Active());
  EXPECT_EQ(test.ADOQuery1.RecordCount(), 2);
  upgrade::ConnectDatabase(test.ADOQuery1, test.run(), "report.dbn;Jet OLEDB:Database Password=");
  EXPECT_FALSE(test.ADOQuery1.Active());
  EXPECT_EQ(test.ADOQuery1.ConnectionString(),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.path() +
                "report.dbn;Jet OLEDB:Database Password=");
}

// The statement replaces the SQL text of the query even though the query was left open. A missing
// table or a column that already exists makes it return false without raising, touching the form
// or setting SkipLaunch.
TEST_F(RunnerTest, RunStatementTakesEffectOrFailsSilently) {
  upgrade::OpenQuery(test.ADOQuery1, "select id from shou");  // left open, as a step may
  EXPECT_TRUE(upgrade::RunStatement(test.run(), "delete from shou where id=1"));
  EXPECT_EQ(test.ADOQuery1.SQL.Lines(), std::vector<std::string>{"delete from shou where id=1"});
  EXPECT_EQ(Count(), "1");
  EXPECT_FALSE(upgrade::RunStatement(test.run(), "delete from nosuch where id=1"));
  EXPECT_FALSE(upgrade::RunStatement(test.run(), "alter table shou add column name varchar(5)"));
  EXPECT_EQ(Count(), "1");
  EXPECT_TRUE(test.form.Untouched());
  EXPECT_EQ(test.state.SkipLaunch, 0);
}

// The backup file does not exist; the statement fails, and the failed attempt must not create the
// file.
TEST_F(RunnerTest, RunStatementOnAMissingDatabaseFailsSilently) {
  upgrade::ConnectDatabase(test.ADOQuery1, test.run(), upgrade::BackupSuffix(test.run()));
  EXPECT_FALSE(upgrade::RunStatement(test.run(), "delete from shou"));
  EXPECT_FALSE(test_support::FileExists(dir.File("backup.dba")));
}

TEST_F(RunnerTest, RunParamStatementBindsTheDate) {
  EXPECT_TRUE(upgrade::RunParamStatement(test.run(), "update shou set printime=:star where id=2",
                                         "star", engine::DateTime{2010, 1, 1, 0, 0, 0}));
  EXPECT_EQ(Count(" where printime is not null"), "1");
}

// `affected` is optional and written only on success. The second delete removes 0 rows: row 2's
// date equals :star rather than falling before it, and row 1's null date never compares less. The
// 7 shows a failure leaves the count untouched.
TEST_F(RunnerTest, RunParamStatementTellsTheRowsItChanged) {
  const engine::Value star = engine::DateTime{2010, 1, 1, 0, 0, 0};
  int affected = -1;
  EXPECT_TRUE(upgrade::RunParamStatement(test.run(), "update shou set printime=:star where id=2",
                                         "star", star, &affected));
  EXPECT_EQ(affected, 1);
  EXPECT_TRUE(upgrade::RunParamStatement(test.run(), "delete from shou where printime<:star",
                                         "star", star, &affected));
  EXPECT_EQ(affected, 0);
  // A failed statement leaves the count as it was.
  affected = 7;
  EXPECT_FALSE(upgrade::RunParamStatement(test.run(), "delete from nosuch where printime<:star",
                                          "star", star, &affected));
  EXPECT_EQ(affected, 7);
}

// A test name from a start argument: letters and digits kept, anything else as "_".
std::string ParamName(const std::string& param) {
  if (param.empty()) return "NoArgument";
  std::string name = "Arg";
  for (char c : param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

struct HaltCase {
  const char* param;
  int timer1_enabled;
  int terminated;
};

void PrintTo(const HaltCase& c, std::ostream* os) { *os << '"' << c.param << '"'; }

class HaltRunTest : public RunnerTest, public testing::WithParamInterface<HaltCase> {};

// A successful probe changes nothing on the form. A failed one sets SkipLaunch to 1 and then hands
// over as FinishRun would. The argument is compared whole, so "9801" and "9810 " terminate.
TEST_P(HaltRunTest, FailedProbeHaltsTheRun) {
  test.state.StartParam = GetParam().param;
  EXPECT_TRUE(upgrade::RunProbeStatement(test.run(), "update shou set name='c' where id=1"));
  EXPECT_TRUE(test.form.Untouched());
  EXPECT_FALSE(upgrade::RunProbeStatement(test.run(), "alter table nosuch add column x int"));
  EXPECT_EQ(test.state.SkipLaunch, 1);
  EXPECT_EQ(test.form.timer1_enabled, GetParam().timer1_enabled);
  EXPECT_EQ(test.form.terminated, GetParam().terminated);
  EXPECT_EQ(test.form.form_closed, 0);
}

// The same hand-over as a halt, with SkipLaunch left at 0.
TEST_P(HaltRunTest, FinishRunLeavesSkipLaunchAlone) {
  test.state.StartParam = GetParam().param;
  upgrade::FinishRun(test.run());
  EXPECT_EQ(test.state.SkipLaunch, 0);
  EXPECT_EQ(test.form.timer1_enabled, GetParam().timer1_enabled);
  EXPECT_EQ(test.form.terminated, GetParam().terminated);
}

INSTANTIATE_TEST_SUITE_P(Params, HaltRunTest,
                         testing::Values(HaltCase{"9810", 1, 0}, HaltCase{"9800", 1, 0},
                                         HaltCase{"", 0, 1}, HaltCase{"9801", 0, 1},
                                         HaltCase{"9810 ", 0, 1}),
                         [](const testing::TestParamInfo<HaltCase>& p) {
                           return ParamName(p.param.param);
                         });

// "5" is not a relaunch argument, so the relaunch-only delete is skipped and row 1 survives. The
// own-guard failure is ignored. In block 1, x1 applies, the failure skips x2, and block 2 still
// sets y2. The list returns true because no probe failed.
TEST_F(RunnerTest, StatementListGuards) {
  test.state.StartParam = "5";
  const std::vector<upgrade::Statement> list = {
      {Guard::kOwn, When::kAlways, "delete from nosuch"},
      {Guard::kBlock, When::kAlways, "update shou set name='x1' where id=1", 1},
      {Guard::kBlock, When::kAlways, "update nosuch set name='x'", 1},
      {Guard::kBlock, When::kAlways, "update shou set name='x2' where id=2", 1},
      {Guard::kBlock, When::kAlways, "update shou set name='y2' where id=2", 2},
      {Guard::kOwn, When::kRelaunchOnly, "delete from shou where id=1"},
      {Guard::kOwn, When::kAlways, "insert into shou (id, name) values (3, 'c')"},
  };
  EXPECT_TRUE(upgrade::RunStatements(test.run(), list));
  auto db = OpenDatabase(dir.File("order.dba"));
  // Block 1 ended at its failing statement; block 2 is a block of its own.
  EXPECT_EQ(test_support::Rows(*db, "select id, name from shou order by id"),
            (std::vector<std::vector<std::string>>{{"1", "x1"}, {"2", "y2"}, {"3", "c"}}));
}

// "9800" is a relaunch argument, so the relaunch-only delete runs and the count goes from 2 to 1.
// The failing probe halts the run and RunStatements returns false before the last delete. Timer1
// is enabled because of "9800".
TEST_F(RunnerTest, StatementListRelaunchOnlyAndProbe) {
  test.state.StartParam = "9800";
  const std::vector<upgrade::Statement> list = {
      {Guard::kOwn, When::kRelaunchOnly, "delete from shou where id=1"},
      {Guard::kProbe, When::kAlways, "alter table nosuch add column x int"},
      {Guard::kOwn, When::kAlways, "delete from shou"},
  };
  EXPECT_FALSE(upgrade::RunStatements(test.run(), list));
  EXPECT_EQ(Count(), "1");  // the relaunch-only delete ran, the last one did not
  EXPECT_EQ(test.state.SkipLaunch, 1);
  EXPECT_EQ(test.form.timer1_enabled, 1);
}

// The unguarded failure throws before the next statement, so both rows remain.
TEST_F(RunnerTest, UnguardedStatementFailureLeavesTheList) {
  const std::vector<upgrade::Statement> list = {
      {Guard::kUnguarded, When::kAlways, "delete from nosuch"},
      {Guard::kOwn, When::kAlways, "delete from shou"},
  };
  EXPECT_THROW(upgrade::RunStatements(test.run(), list), platform::EDatabaseError);
  EXPECT_EQ(Count(), "2");
  EXPECT_TRUE(test.form.Untouched());
}

// Each <AppDir> and <TemplateBaseUrl> mark is replaced with its value, with single quotes doubled
// to stay valid inside SQL string literals. Text without marks, including :star parameters, is
// unchanged.
TEST_F(RunnerTest, StatementFieldsTakeTheRunsValuesWithQuotesDoubled) {
  test.state.AppDir = "/srv/it's/";
  test.settings.template_base_url = "https://example.test/o'k/";
  struct Case {
    const char* text;
    const char* filled;
  };
  const Case cases[] = {
      {"delete from shou", "delete from shou"},
      {"select * from shou where printime<:star", "select * from shou where printime<:star"},
      {"insert into report select * from report in '<AppDir>report.dbn'",
       "insert into report select * from report in '/srv/it''s/report.dbn'"},
      {"update report set pturl='<TemplateBaseUrl>'+code+'<TemplateBaseUrl>'",
       "update report set pturl='https://example.test/o''k/'+code+'https://example.test/o''k/'"},
      {"<AppDir><AppDir>", "/srv/it''s//srv/it''s/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upgrade::StatementText(test.run(), c.text), c.filled) << c.text;
  }
}

// A value filled in is never read again for fields: a directory whose name holds a
// field's mark still names itself, and so does an address.
TEST_F(RunnerTest, FilledValuesAreNotFilledAgain) {
  // Replacement is a single pass: mark text inside a filled value stays literal. "a<b" is left
  // alone because it is no known mark.
  test.state.AppDir = "/srv/<TemplateBaseUrl>/<AppDir>/";
  test.settings.template_base_url = "https://example.test/<AppDir>/";
  EXPECT_EQ(
      upgrade::StatementText(test.run(),
                             "insert into report select * from report in '<AppDir>report.dbn'"),
      "insert into report select * from report in '/srv/<TemplateBaseUrl>/<AppDir>/report.dbn'");
  EXPECT_EQ(upgrade::StatementText(test.run(),
                                   "update report set pturl='<TemplateBaseUrl>x' "
                                   "where id<>'a<b'"),
            "update report set pturl='https://example.test/<AppDir>/x' where id<>'a<b'");
}

// kOrderHasSaddr statements run only when true is passed, and the default is false. The first pass
// deletes only row 2; the second deletes row 1, leaving no rows.
TEST_F(RunnerTest, StatementListSendsOrderSaddrStatementsOnlyWhenTheProbeFoundIt) {
  const upgrade::Statement list[] = {
      {Guard::kOwn, When::kOrderHasSaddr, "delete from shou where id=1"},
      {Guard::kOwn, When::kAlways, "delete from shou where id=2"},
  };
  EXPECT_TRUE(upgrade::RunStatements(test.run(), list));
  EXPECT_EQ(Count(" where id=1"), "1");
  EXPECT_EQ(Count(" where id=2"), "0");
  EXPECT_TRUE(upgrade::RunStatements(test.run(), list, /*order_has_saddr=*/true));
  EXPECT_EQ(Count(), "0");
}

}  // namespace
