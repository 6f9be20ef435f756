// Schema statements: CREATE TABLE/INDEX, ALTER TABLE ADD and ALTER COLUMN (widening by
// definition only, narrowing after a data check, other changes by rebuilding the table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/sqlite_file.h"

namespace {

using engine::Database;
using engine::Error;
using engine_test::ExecWithSqlite;
using engine_test::MakeDb;
using engine_test::Rows;
using Lines = std::vector<std::string>;

class SchemaTest : public engine_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    db_ = MakeDb(Path("s.dba"),
                 {"CREATE TABLE shou (编号 autoincrement(1,1) primary key, 快递单号 varchar(10), "
                  "n smallint, f float, note memo, 店铺 varchar(20))",
                  "CREATE INDEX index_shoushop ON shou (店铺)",
                  "insert into shou (快递单号, n, f, note, 店铺) values ('1234567890', 300, 1.5, "
                  "'12', 'A')",
                  "insert into shou (快递单号, n, f, note, 店铺) values ('12', -3, 2, '7', 'B')"});
  }

  std::string Type(const std::string& column) {
    for (const auto& c : db_->Columns("shou")) {
      if (c.name == column) return c.type;
    }
    return "";
  }

  // The table's first page in the file: a copy of the table moves it, a change of the
  // definition alone does not.
  int64_t RootPage() {
    return test_support::SqliteInteger(Path("s.dba"),
                                       "SELECT rootpage FROM sqlite_schema WHERE name='shou'");
  }

  // SQLite's count of the file's schema changes.
  int64_t SchemaVersion() {
    return test_support::SqliteInteger(Path("s.dba"), "PRAGMA schema_version");
  }

  std::vector<std::string> All() { return Rows(*db_, "select * from shou order by 编号"); }

  std::unique_ptr<Database> db_;
};

TEST_F(SchemaTest, WideningChangesTheDefinitionOnly) {
  const int64_t root = RootPage();
  const Lines before = All();
  db_->Execute("alter table shou alter column 快递单号 varchar(255)");
  db_->Execute("alter table shou alter column n int");
  db_->Execute("alter table shou alter column n float");
  db_->Execute("alter table shou alter column note varchar(50)");  // memo to text: data fits
  EXPECT_EQ(RootPage(), root);
  EXPECT_EQ(Type("快递单号"), "varchar(255)");
  EXPECT_EQ(Type("n"), "float");
  EXPECT_EQ(Type("note"), "varchar(50)");
  EXPECT_EQ(All(), (Lines{"1|1234567890|300|1.5|12|A", "2|12|-3|2|7|B"}));
  // The new limits hold for later writes.
  db_->Execute("update shou set 快递单号='" + std::string(200, 'x') + "' where 编号=1");
  EXPECT_THROW(db_->Execute("update shou set note='" + std::string(51, 'y') + "'"), Error);
  EXPECT_EQ(before.size(), All().size());
}

TEST_F(SchemaTest, ChangingAColumnToItsOwnTypeWritesNothing) {
  // Every later run repeats the widenings; they must leave the file as it is.
  const int64_t version = SchemaVersion();
  for (const char* alter :
       {"alter table shou alter column 快递单号 varchar(10)",
        "alter table shou alter column n smallint", "alter table shou alter column f float",
        "alter table shou alter column note memo"}) {
    SCOPED_TRACE(alter);
    db_->Execute(alter);
    EXPECT_EQ(SchemaVersion(), version);
  }
  EXPECT_EQ(Type("快递单号"), "varchar(10)");
  EXPECT_THROW(db_->Execute("update shou set 快递单号='" + std::string(11, 'x') + "'"), Error);
  // A real change still takes effect.
  db_->Execute("alter table shou alter column 快递单号 varchar(20)");
  EXPECT_GT(SchemaVersion(), version);
  EXPECT_EQ(Type("快递单号"), "varchar(20)");
}

TEST_F(SchemaTest, AnotherConnectionSeesTheNewDefinition) {
  auto other = Database::Open(Path("s.dba"), "");
  EXPECT_THROW(other->Execute("update shou set 快递单号='" + std::string(11, 'x') + "'"), Error);
  db_->Execute("alter table shou alter column 快递单号 varchar(20)");
  EXPECT_EQ(other->Execute("update shou set 快递单号='" + std::string(11, 'x') + "'"), 2);
}

TEST_F(SchemaTest, NarrowingChecksTheDataFirst) {
  EXPECT_THROW(db_->Execute("alter table shou alter column 快递单号 varchar(5)"), Error);
  EXPECT_EQ(Type("快递单号"), "varchar(10)");
  EXPECT_THROW(db_->Execute("alter table shou alter column n tinyint"), Error);  // 300, -3
  EXPECT_EQ(Type("n"), "smallint");
  db_->Execute("delete from shou where 编号=1");
  const int64_t root = RootPage();
  db_->Execute("alter table shou alter column 快递单号 varchar(5)");
  EXPECT_EQ(Type("快递单号"), "varchar(5)");
  EXPECT_EQ(RootPage(), root);
  EXPECT_THROW(db_->Execute("insert into shou (快递单号) values ('123456')"), Error);
}

TEST_F(SchemaTest, TypeChangeRebuildsAndKeepsData) {
  const int64_t root = RootPage();
  db_->Execute("alter table shou alter column note int");
  EXPECT_NE(RootPage(), root);
  EXPECT_EQ(Type("note"), "int");
  EXPECT_EQ(All(), (Lines{"1|1234567890|300|1.5|12|A", "2|12|-3|2|7|B"}));
  // The index and the counter survive the copy.
  EXPECT_THROW(db_->Execute("CREATE INDEX index_shoushop ON shou (店铺)"), Error);
  db_->Execute("insert into shou (店铺) values ('C')");
  EXPECT_EQ(Rows(*db_, "select 编号 from shou where 店铺='C'"), Lines{"3"});
  // A value that does not convert fails the change and leaves the table as it was.
  db_->Execute("alter table shou alter column 店铺 varchar(20)");
  const Lines before = All();
  EXPECT_THROW(db_->Execute("alter table shou alter column 店铺 int"), Error);
  EXPECT_EQ(Type("店铺"), "varchar(20)");
  EXPECT_EQ(All(), before);
}

TEST_F(SchemaTest, MissingOrExistingObjectsFail) {
  const char* failing[] = {
      "alter table nosuch alter column a varchar(10)",
      "alter table shou alter column nosuch varchar(10)",
      "alter table nosuch add column a varchar(10)",
      "alter table shou add column 快递单号 varchar(10)",
      "alter table shou add column N int",  // names ignore letter case
      "CREATE TABLE SHOU (a int)",
      "CREATE INDEX index_shoushop ON shou (n)",
      "CREATE INDEX other ON shou (nosuch)",
      "CREATE INDEX other ON nosuch (a)",
      "alter table shou alter column 编号 int",
      "insert into nosuch values (1)",
      "delete from nosuch",
      "CREATE TABLE vandrel_password (a int)",
      "select * from vandrel_password",
  };
  for (const char* sql : failing) {
    EXPECT_THROW(db_->Execute(sql), Error) << sql;
  }
  EXPECT_EQ(All().size(), 2u);
}

TEST_F(SchemaTest, AddColumnWithDefaultAndUniqueIndexOnDuplicates) {
  db_->Execute("alter table shou add column sltn int default 0");
  db_->Execute("alter table shou add cp logical");
  db_->Execute("insert into shou (店铺) values ('B')");
  // A yes/no column never holds Null: the new row reads False.
  EXPECT_EQ(Rows(*db_, "select sltn, cp from shou where 编号=3"), Lines{"0|False"});
  EXPECT_THROW(db_->Execute("alter table shou add column x tinyint default 300"), Error);
  db_->Execute("alter table shou alter column sltn smallint");  // the default stays
  db_->Execute("insert into shou (店铺) values ('D')");
  EXPECT_EQ(Rows(*db_, "select sltn from shou where 店铺='D'"), Lines{"0"});
  db_->Execute("delete from shou where 店铺='D'");
  EXPECT_THROW(db_->Execute("CREATE UNIQUE INDEX u ON shou (店铺)"), Error);  // B twice
  db_->Execute("delete from shou where 编号=3");
  db_->Execute("CREATE UNIQUE INDEX u ON shou (店铺)");
  EXPECT_THROW(db_->Execute("insert into shou (店铺) values ('a')"), Error);
}

// Every existing row takes the same value in an added column, so the engine checks that
// value once instead of having SQLite verify every row: a row that breaks its table's
// checks (written by another tool) no longer stops the addition.
TEST_F(SchemaTest, AddColumnChecksTheNewValueOnceNotEveryRow) {
  ASSERT_EQ(
      ExecWithSqlite(Path("s.dba"),
                     "PRAGMA ignore_check_constraints=ON; UPDATE shou SET n=99999 WHERE 编号=1"),
      SQLITE_OK);
  const int64_t root = RootPage();
  db_->Execute("alter table shou add column name varchar(32)");
  db_->Execute("alter table shou add column sltn int default 0");
  db_->Execute("alter table shou add column cp Bit default true");
  EXPECT_EQ(RootPage(), root);
  EXPECT_EQ(Rows(*db_, "select 编号, name, sltn, cp from shou order by 编号"),
            (Lines{"1|<null>|0|True", "2|<null>|0|True"}));
  // The new column's limits hold for later writes.
  EXPECT_THROW(db_->Execute("update shou set name='" + std::string(33, 'x') + "'"), Error);
  // A value the existing rows cannot take fails the statement and changes nothing.
  const size_t columns = db_->Columns("shou").size();
  EXPECT_THROW(db_->Execute("alter table shou add column req varchar(5) not null"), Error);
  EXPECT_EQ(db_->Columns("shou").size(), columns);
  db_->Execute("alter table shou add column req2 varchar(5) not null default 'ok'");
  EXPECT_EQ(Rows(*db_, "select req2 from shou order by 编号"), (Lines{"ok", "ok"}));
}

// A table the engine did not define itself keeps everything its definition says when a
// column is added: here another tool's inline UNIQUE constraint.
TEST_F(SchemaTest, AddColumnKeepsAForeignDefinitionWhole) {
  ASSERT_EQ(ExecWithSqlite(Path("s.dba"),
                           "CREATE TABLE ext (a varchar(10) UNIQUE); INSERT INTO ext VALUES ('x')"),
            SQLITE_OK);
  db_->Execute("alter table ext add column b varchar(10)");
  EXPECT_THROW(db_->Execute("insert into ext (a, b) values ('x', 'y')"), Error);
  db_->Execute("insert into ext (a, b) values ('z', 'y')");
  EXPECT_EQ(Rows(*db_, "select a, b from ext order by a"), (Lines{"x|<null>", "z|y"}));
}

// The row writes behind a cursor keep each table's definition between calls; a change made
// through another connection is seen by the next write.
TEST_F(SchemaTest, RowWritesSeeAnotherConnectionsSchemaChange) {
  using Fields = std::vector<std::pair<std::string, engine::Value>>;
  db_->InsertRow("shou", Fields{{"店铺", std::string("C")}});
  auto other = Database::Open(Path("s.dba"), "");
  other->Execute("alter table shou add column name varchar(3)");
  other->Execute("alter table shou alter column 店铺 varchar(1)");
  std::vector<engine::Value> stored;
  const int64_t id = db_->InsertRow("shou", Fields{{"name", std::string("abc")}}, &stored);
  ASSERT_EQ(stored.size(), db_->Columns("shou").size());
  EXPECT_EQ(engine_test::Text(stored[0]), std::to_string(id));  // the counter, handed back
  EXPECT_EQ(engine_test::Text(stored.back()), "abc");
  EXPECT_THROW(db_->InsertRow("shou", Fields{{"店铺", std::string("CD")}}), Error);
  EXPECT_THROW(db_->UpdateRow("shou", id, Fields{{"name", std::string("abcd")}}), Error);
}

TEST_F(SchemaTest, CreateTableForms) {
  db_->Execute(
      "CREATE TABLE itemlt (name varchar(50) primary key,l1 memo,l2 memo, flag Bit default true)");
  db_->Execute("insert into itemlt (name) values ('a')");
  EXPECT_THROW(db_->Execute("insert into itemlt (name) values ('A')"), Error);
  EXPECT_THROW(db_->Execute("insert into itemlt (l1) values ('no key')"), Error);
  db_->Execute("alter table itemlt alter column name varchar(80)");  // the key stays a key
  EXPECT_THROW(db_->Execute("insert into itemlt (name) values ('A')"), Error);
  EXPECT_THROW(db_->Execute("insert into itemlt (l1) values ('no key')"), Error);
  EXPECT_EQ(Rows(*db_, "select name, l1, flag from itemlt"), Lines{"a|<null>|True"});
  db_->Execute("CREATE TABLE seeded (id counter(100, 1) primary key, v int)");
  db_->Execute("insert into seeded (v) values (1)");
  EXPECT_EQ(Rows(*db_, "select id from seeded"), Lines{"100"});
  EXPECT_THROW(db_->Execute("CREATE TABLE bad (id counter(1, 2), v int)"), Error);
  db_->Execute("drop table seeded");
  EXPECT_THROW(db_->Columns("seeded"), Error);
}

}  // namespace
