// Statements a user can type into dbsql that must fail cleanly or keep the data whole:
// deep nesting, numbers beyond a real, SQLite's own tables, tables the engine did not
// write, narrowing over data that does not fit, and what a failed statement leaves behind.
// Also the yes/no column, which never holds Null.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::Error;
using engine_test::ExecWithSqlite;
using engine_test::MakeDb;
using engine_test::ReadFile;
using engine_test::Rows;
using Lines = std::vector<std::string>;

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class HostileStatementsTest : public engine_test::DatabaseTest {
 protected:
  HostileStatementsTest()
      : DatabaseTest(
            "h.dba",
            {"create table t (id autoincrement(1,1) primary key, name varchar(20), m memo)",
             "insert into t (name, m) values ('admin', 'abcdefghijklmnopqrstuvwxyz')"}) {}
};

TEST_F(HostileStatementsTest, DeepNestingIsRefusedNotCrashed) {
  struct Case {
    const char* what;
    std::string sql;
  };
  const Case too_deep[] = {
      {"parentheses", "select " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + " from t"},
      {"repeated not", "select id from t where " + Repeat("not ", 50000) + "id = 1"},
      {"repeated signs", "select " + Repeat("-", 50000) + "id from t"},
      {"repeated plus signs", "select " + Repeat("+", 50000) + "id from t"},
      {"a long chain of operators", "select 1" + Repeat(" + 1", 100000) + " from t"},
      {"nested calls", "select " + Repeat("abs(", 20000) + "id" + Repeat(")", 20000) + " from t"},
      {"a chain of comparisons", "select id from t where id" + Repeat(" = 1", 100000)},
      {"a subquery's condition",
       "select id from t where id in (select id from t where " + Repeat("not ", 50000) + "id = 1)"},
      {"parentheses around and inside a subquery",
       "select id from t where " + Repeat("(", 120) + "id in (select id from t where " +
           Repeat("(", 120) + "id = 1" + Repeat(")", 120) + ")" + Repeat(")", 120)},
  };
  for (const Case& c : too_deep) {
    EXPECT_NE(Failure(c.sql).find("nested more than"), std::string::npos) << c.what;
  }
  // Nesting a person writes still works.
  EXPECT_EQ(Rows(*db_, "select " + Repeat("(", 50) + "id + 1" + Repeat(")", 50) +
                           " from t where not not " + Repeat("-", 20) + "id = 1"),
            Lines{"2"});
}

TEST_F(HostileStatementsTest, NumberBeyondARealFails) {
  db_->Execute("alter table t add column inf float");
  db_->Execute("update t set inf = 7");
  const char* const out_of_range[] = {
      "select 1e999 from t",
      "select -1e999 from t",
      "update t set inf = 1e400",
      "insert into t (name) values (1e999)",
  };
  for (const char* sql : out_of_range) {
    EXPECT_NE(Failure(sql).find("out of range"), std::string::npos) << sql;
  }
  const std::string digits(400, '9');
  EXPECT_NE(Failure("select " + digits + " from t").find("out of range"), std::string::npos);
  EXPECT_EQ(Rows(*db_, "select inf from t"), Lines{"7"});
  // A whole number too large for 64 bits is still a real when it fits one.
  EXPECT_EQ(Rows(*db_, "select 99999999999999999999 from t"), Lines{"1e+20"});
}

TEST_F(HostileStatementsTest, SqlitesOwnTablesAreUnreachable) {
  const char* const statements[] = {
      "update sqlite_sequence set seq=9223372036854775807",
      "update SQLITE_SEQUENCE set seq=1",
      "delete from sqlite_sequence",
      "insert into sqlite_sequence (name, seq) values ('t', 5)",
      "select * from sqlite_schema",
      "select * from sqlite_master",
      "select name from [sqlite_sequence]",
      "alter table sqlite_sequence add column x int",
      "alter table sqlite_sequence alter column seq varchar(10)",
      "drop table sqlite_sequence",
      "create index x on sqlite_sequence (name)",
      "create table sqlite_mine (a int)",
      "insert into t (name) select name from sqlite_sequence",
  };
  for (const char* sql : statements) {
    EXPECT_THROW(db_->Execute(sql), Error) << sql;
  }
  db_->Execute("insert into t (name) values ('next')");
  EXPECT_EQ(Rows(*db_, "select id from t where name='next'"), Lines{"2"});
}

TEST_F(HostileStatementsTest, CounterIsTheTablesOwnNotAWordInItsText) {
  // A file without any counter table, so SQLite keeps no counters at all.
  auto db = MakeDb(Path("c.dba"), {"create table c (code varchar(10) primary key, note "
                                   "varchar(20) default 'autoincrement', n int)",
                                   "insert into c (code, n) values ('a', 1)"});
  // A type change rebuilds the table; a table taken for a counter table would fail here.
  db->Execute("alter table c alter column n varchar(5)");
  db->Execute("insert into c (code, n) values ('b', 2)");
  EXPECT_EQ(Rows(*db, "select code, note, n from c order by code"),
            (Lines{"a|autoincrement|1", "b|autoincrement|2"}));
  EXPECT_EQ(db->Columns("c")[0].type, "varchar(10)");
  // The real counter still counts after a rebuild of its table.
  db_->Execute("alter table t alter column name memo");
  db_->Execute("insert into t (name) values ('x')");
  EXPECT_EQ(Rows(*db_, "select id from t where name='x'"), Lines{"2"});
}

TEST_F(HostileStatementsTest, NarrowingCountsEveryCharacterOfAMemo) {
  // Narrowing a memo checks its data like narrowing a varchar does, and a NUL inside the
  // text does not end the count.
  EXPECT_THROW(db_->Execute("alter table t alter column m varchar(10)"), Error);
  db_->Execute("update t set m = :v", {{"v", std::string("abc\0defghijklmnopq", 17)}});
  EXPECT_THROW(db_->Execute("alter table t alter column m varchar(5)"), Error);
  EXPECT_EQ(db_->Columns("t")[2].type, "memo");
  EXPECT_EQ(Rows(*db_, "select len(m) from t"), Lines{"17"});
  db_->Execute("alter table t alter column m varchar(17)");
  EXPECT_EQ(db_->Columns("t")[2].type, "varchar(17)");
}

TEST_F(HostileStatementsTest, FailedAlterLeavesNoTransactionOpen) {
  db_->Execute("insert into t (name) values ('text')");
  // The rebuild into a number fails on 'admin': everything of it is rolled back.
  EXPECT_THROW(db_->Execute("alter table t alter column name int"), Error);
  db_->Execute("alter table t alter column m varchar(30)");
  db_->Execute("insert into t (name) values ('after')");
  db_.reset();
  auto reopened = Database::Open(Path("h.dba"), "");
  EXPECT_EQ(Rows(*reopened, "select name from t order by id"), (Lines{"admin", "text", "after"}));
  EXPECT_EQ(reopened->Columns("t")[2].type, "varchar(30)");
}

TEST_F(HostileStatementsTest, ComparisonIgnoresCaseWhateverTheOperands) {
  const char* const matching[] = {
      "select id from t where trim(name)='ADMIN'",
      "select id from t where lcase(name)='ADMIN'",
      "select id from t where 'ADMIN'=ucase(name)",
      "select id from t where mid(name, 1, 3)='ADM'",
      "select id from t where name + ''='Admin'",
      "select id from t where lcase(name) in ('ADMIN')",
  };
  for (const char* sql : matching) {
    EXPECT_EQ(Rows(*db_, sql), Lines{"1"}) << sql;
  }
}

// Tables made by another SQLite tool, each with something a rewrite from its columns would
// lose. Changing a column of them fails and leaves the file as it was, byte for byte.
TEST_F(HostileStatementsTest, TableTheEngineDidNotWriteIsLeftAlone) {
  const char* const tables[] = {
      "CREATE TABLE x (a varchar(10) UNIQUE, b int)",
      "CREATE TABLE x (a varchar(10), b int, UNIQUE (a, b))",
      "CREATE TABLE x (a varchar(10), b int CHECK (b > 0))",
      "CREATE TABLE x (a varchar(10) PRIMARY KEY, b int) WITHOUT ROWID",
      "CREATE TABLE x (a varchar(10) COLLATE BINARY, b int)",
      "CREATE TABLE x (a varchar(10), b int REFERENCES y (id))",
  };
  for (const char* create : tables) {
    SCOPED_TRACE(create);
    const std::string path = Path("other.db");
    std::remove(path.c_str());
    ASSERT_EQ(ExecWithSqlite(path, std::string(create) + "; INSERT INTO x VALUES ('abc', 1)"),
              SQLITE_OK);
    Database::Open(path, "").reset();  // the first open sets the file's journal mode
    const std::string before = ReadFile(path);
    {
      auto db = Database::Open(path, "");
      EXPECT_THROW(db->Execute("alter table x alter column a varchar(20)"), Error);
      EXPECT_THROW(db->Execute("alter table x alter column b memo"), Error);
      EXPECT_EQ(Rows(*db, "select count(*) from x where a = 'abc' and b = 1"), Lines{"1"});
    }
    EXPECT_TRUE(ReadFile(path) == before);
  }
}

TEST_F(HostileStatementsTest, TablesTheEngineChangedCanStillBeAltered) {
  db_->Execute("alter table t add column d varchar(5) not null default 'x'");
  db_->Execute("alter table t add column u varchar(5) unique");
  db_->Execute("alter table t add column gone int");
  db_->Execute("alter table t drop column gone");
  db_->Execute("alter table t alter column d varchar(8)");
  db_->Execute("alter table t alter column u memo");
  EXPECT_EQ(Rows(*db_, "select name, d from t"), Lines{"admin|x"});
}

TEST_F(HostileStatementsTest, YesNoColumnNeverHoldsNull) {
  db_->Execute("alter table t add column cp logical");
  EXPECT_EQ(Rows(*db_, "select cp from t"), Lines{"False"});  // the row that was there
  db_->Execute("create table y (id int, b bit)");
  const char* const writes[] = {
      "insert into y (id) values (1)",
      "insert into y (id, b) values (2, null)",
      "insert into y (id, b) values (3, '')",
      "insert into y (id, b) select id + 3, null from y where id = 1",
  };
  for (const char* sql : writes) db_->Execute(sql);
  db_->Execute("insert into y (id, b) values (5, true)");
  db_->Execute("update y set b = null where id = 5");
  EXPECT_EQ(Rows(*db_, "select id, b from y order by id"),
            (Lines{"1|False", "2|False", "3|False", "4|False", "5|False"}));
  EXPECT_TRUE(Rows(*db_, "select id from y where b is null").empty());
  // The cursor's row writes too.
  const int64_t row = db_->InsertRow("y", {{"id", int64_t{6}}});
  db_->UpdateRow("y", row, {{"b", engine::Value{}}});
  EXPECT_EQ(Rows(*db_, "select b from y where id = 6"), Lines{"False"});
}

}  // namespace
