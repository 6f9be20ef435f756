// The statement runner in the run trace: each statement with its parameters and outcome,
// what each kind of guard does with a failure (its message written once), the connections
// without their connection strings or passwords, and the values in the dialect's forms.
#include "upgrade/run_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "tests/support/databases.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_run.h"
#include "upgrade/runner.h"

namespace {

using upgrade::Guard;
using upgrade::Statement;
using upgrade::When;
using Events = std::vector<std::string>;

class RunnerTraceTest : public testing::Test {
 protected:
  RunnerTraceTest() : test_(dir_.path(), "") {
    test_support::MakeDatabase(dir_.File("order.dba"), "",
                               "create table t (x int); insert into t values (1);");
    upgrade::ConnectDatabase(test_.ADOQuery1, test_.run(), "order.dba");
  }

  // The events of `statements` run as one list.
  Events Trace(const std::vector<Statement>& statements) {
    test_support::ScopedRunTrace trace;
    upgrade::RunStatements(test_.run(), statements);
    return trace.Events();
  }

  test_support::TempDir dir_;
  test_support::TestRun test_;
};

// The line of a failed statement up to its failure's message, which is the engine's.
std::string FailedPrefix(const Events& events, size_t index) {
  const std::string marker = "  -> failed: ";
  const size_t at = events.at(index).find(marker);
  EXPECT_NE(at, std::string::npos) << events.at(index);
  return events.at(index).substr(0, at + marker.size());
}

TEST_F(RunnerTraceTest, OwnGuardGoesOn) {
  Events events = Trace({{Guard::kOwn, When::kAlways, "update missing set x=2"},
                         {Guard::kOwn, When::kAlways, "update t set x=2"}});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(FailedPrefix(events, 0), "exec update missing set x=2  -> failed: ");
  EXPECT_EQ(events[1], "guard: failure ignored, the run goes on");
  EXPECT_EQ(events[2], "exec update t set x=2  -> 1 row");
}

TEST_F(RunnerTraceTest, BlockGuardSkipsTheRestOfTheBlock) {
  Events events = Trace({{Guard::kBlock, When::kAlways, "update t set x=2", 1},
                         {Guard::kBlock, When::kAlways, "update missing set x=3", 1},
                         {Guard::kBlock, When::kAlways, "update t set x=4", 1},
                         {Guard::kOwn, When::kAlways, "delete from t where x=9"}});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "exec update t set x=2  -> 1 row");
  EXPECT_EQ(FailedPrefix(events, 1), "exec update missing set x=3  -> failed: ");
  EXPECT_EQ(events[2], "guard: the rest of the block is skipped");
  EXPECT_EQ(events[3], "exec delete from t where x=9  -> 0 rows");
}

TEST_F(RunnerTraceTest, ProbeHaltsTheRun) {
  Events events = Trace({{Guard::kProbe, When::kAlways, "update missing set x=2"},
                         {Guard::kOwn, When::kAlways, "update t set x=2"}});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(FailedPrefix(events, 0), "exec update missing set x=2  -> failed: ");
  EXPECT_EQ(events[1], "guard: the probe failed, the run halts");
  EXPECT_EQ(events[2], "HaltRun: SkipLaunch = 1");
  EXPECT_EQ(events[3], "end of run: the application terminates");
}

// A failure that no statement recorded (a conversion, a field, a post) is written by the
// guard that catches it.
TEST_F(RunnerTraceTest, GuardWritesAFailureNoStatementRecorded) {
  test_support::ScopedRunTrace trace;
  upgrade::GuardedBlock([] { throw platform::EConvertError("'x' is not a valid sort value"); });
  upgrade::Guarded([] { throw 7; }, upgrade::GuardAction::kWentOn);
  EXPECT_EQ(trace.Events(),
            (Events{"guard: the rest of the block is skipped: 'x' is not a valid sort value",
                    "guard: failure ignored, the run goes on: a failure without a message"}));
}

TEST_F(RunnerTraceTest, StatementsShowTheirParametersAndOpens) {
  test_support::ScopedRunTrace trace;
  upgrade::Execute(test_.ADOQuery1, "update t set x=:x where x=:old",
                   {{"x", int64_t{5}}, {"old", int64_t{1}}});
  upgrade::OpenQuery(test_.ADOQuery1, "select x from t");
  EXPECT_EQ(trace.Events(), (Events{"exec update t set x=:x where x=:old  {:x=5, :old=1}  -> 1 row",
                                    "open select x from t  -> opened"}));
}

// Connections are named by file and password kind. The password enters no traced text, so
// the trace stars nothing out: a line that holds the password's text as a word of its own
// (a table named like it) reads as it would under any other password.
TEST_F(RunnerTraceTest, ConnectionsHideTheirPasswords) {
  test_.settings.backup_password = "Pw-in-suffix-1";
  test_support::ScopedRunTrace trace;
  upgrade::Run run = test_.run();
  upgrade::ConnectDatabase(test_.ADOQuery1, run, upgrade::BackupSuffix(run));
  upgrade::ConnectDatabase(test_.ADOQuery2, run, "report.dbn;Jet OLEDB:Database Password=");
  upgrade::ConnectDatabase(test_.ADOTable1, run, "order.dba");
  platform::TraceEvent("a message naming Pw-in-suffix-1");
  EXPECT_EQ(trace.Events(), (Events{"connect ADOQuery1 to backup.dba, with its password",
                                    "connect ADOQuery2 to report.dbn, empty password",
                                    "connect ADOTable1 to order.dba, no password clause",
                                    "a message naming Pw-in-suffix-1"}));
}

TEST(TraceValueTest, ValuesInTheDialectsLiteralForms) {
  const std::vector<std::pair<engine::Value, std::string>> cases = {
      {engine::Value{}, "Null"},
      {int64_t{-12}, "-12"},
      {3.5, "3.5"},
      {0.1, "0.1"},
      {std::string("it's"), "'it''s'"},
      {true, "True"},
      {engine::DateTime{2010, 1, 1, 0, 0, 0}, "#2010-01-01 00:00:00#"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(upgrade::TraceValue(value), text);
}

}  // namespace
