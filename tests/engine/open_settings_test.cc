// Files from elsewhere, opened with the settings SQLite advises for them: a trigger in the
// file never runs, a password record that asks for endless work is a damaged file, and a
// statement that would run for ever is stopped and fails as any statement does.
#include "engine/open_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/error.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine_test::ExecWithSqlite;
using engine_test::MakeDb;
using engine_test::Rows;

class OpenSettingsTest : public engine_test::TempDirTest {};

// Triggers another program put into the file: one that deletes what a statement copies in,
// one that would never end. Neither runs.
TEST_F(OpenSettingsTest, TriggersInTheFileNeverRun) {
  const std::string path = Path("order.dba");
  MakeDb(path, {"create table shou (k varchar(10))", "create table log (k varchar(10))"});
  ASSERT_EQ(ExecWithSqlite(path,
                           "CREATE TRIGGER wipe AFTER INSERT ON shou BEGIN DELETE FROM shou; END;"
                           "CREATE TRIGGER forever AFTER UPDATE ON shou BEGIN "
                           "INSERT INTO log WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                           "SELECT i + 1 FROM n) SELECT i FROM n; END;"),
            SQLITE_OK);
  auto db = engine::Database::Open(path, "");
  EXPECT_EQ(db->Execute("insert into shou (k) values ('a')"), 1);
  EXPECT_EQ(db->Execute("update shou set k = 'b'"), 1);
  EXPECT_EQ(Rows(*db, "select k from shou"), std::vector<std::string>{"b"});
  EXPECT_EQ(Rows(*db, "select k from log"), std::vector<std::string>{});
}

// A password record that asks more rounds than any file of the engine holds is a damaged
// file: the open fails at once with a clear message instead of deriving for minutes.
TEST_F(OpenSettingsTest, PasswordRecordAskingEndlessRoundsIsDamaged) {
  const std::string path = Path("backup.dba");
  MakeDb(path, {"create table shou (k varchar(10))"}, "3967");
  for (const char* rounds : {"2147483647", "100001", "1099511627776"}) {
    ASSERT_EQ(ExecWithSqlite(path, std::string("UPDATE vandrel_password SET rounds=") + rounds),
              SQLITE_OK);
    try {
      engine::Database::Open(path, "3967");
      FAIL() << rounds << " rounds opened";
    } catch (const engine::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("the database's password record is damaged", 0), 0u)
          << e.what();
    }
  }
  ASSERT_EQ(ExecWithSqlite(path, "UPDATE vandrel_password SET rounds=2000"), SQLITE_OK);
  EXPECT_NO_THROW(engine::Database::Open(path, "3967"));
}

// A statement that runs past the time limit is stopped and fails like any failed
// statement; the connection then goes on working. (The limit is lowered for the test; the
// real one is minutes.)
TEST_F(OpenSettingsTest, StatementPastTheTimeLimitFailsAndTheConnectionGoesOn) {
  const std::string path = Path("order.dba");
  auto db = MakeDb(path, {"create table t (a int, b varchar(20))"});
  ASSERT_EQ(ExecWithSqlite(path,
                           "INSERT INTO t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM n WHERE i < 200000) SELECT i, 'x' || i FROM n"),
            SQLITE_OK);
  db = engine::Database::Open(path, "");
  const auto old = engine::SetStatementTimeLimitForTesting(std::chrono::milliseconds(1));
  bool stopped = false;
  try {
    db->Execute("update t set b = lcase(b) + 'y' where a > 0");
  } catch (const engine::Error& e) {
    stopped = std::string(e.what()).find("interrupted") != std::string::npos;
    EXPECT_TRUE(stopped) << e.what();
    EXPECT_EQ(e.kind(), engine::ErrorKind::kTimeout);
  }
  engine::SetStatementTimeLimitForTesting(old);
  EXPECT_TRUE(stopped);
  // Nothing of the stopped statement stays, and the connection works.
  EXPECT_EQ(Rows(*db, "select count(*) from t where b like '%y'"), std::vector<std::string>{"0"});
  EXPECT_EQ(db->Execute("update t set b = 'z' where a = 1"), 1);
}

}  // namespace
