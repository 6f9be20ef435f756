// The row operations behind a cursor: a select's snapshot with rowids, and the writes of
// single rows by rowid with the conversions of an assignment.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::Error;
using engine::Value;
using engine_test::MakeDb;
using engine_test::Rows;
using engine_test::Text;
using Lines = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, Value>>;

class RowsTest : public engine_test::DatabaseTest {
 protected:
  RowsTest()
      : DatabaseTest("order.dba",
                     {"CREATE TABLE code (代码 varchar(6), 地区 varchar(10), 邮编 int, 更新日期 "
                      "datetime, flag Bit default true)",
                      "insert into code (代码, 地区) values ('110101', '东城区')",
                      "insert into code (代码, 地区) values ('120101', '和平区')"}) {}

  std::string Row(int64_t rowid) {
    std::string line;
    for (const Value& v : db_->ReadRow("code", rowid)) line += (line.empty() ? "" : "|") + Text(v);
    return line;
  }
};

TEST_F(RowsTest, SelectOfOneTableCarriesRowids) {
  const auto rs = db_->Query("select 代码, 邮编 from code order by 代码 desc");
  EXPECT_EQ(rs.table, "code");
  ASSERT_EQ(rs.rowids.size(), 2u);
  EXPECT_EQ(Text(db_->ReadRow("code", rs.rowids[0])[0]), "120101");
  ASSERT_EQ(rs.columns.size(), 2u);
  EXPECT_EQ(rs.columns[0].name, "代码");
  EXPECT_EQ(rs.columns[0].type, "varchar(6)");
  // Grouped, counted or distinct results are not rows of the table.
  for (const char* sql : {"select count(*) from code", "select distinct 地区 from code",
                          "select 代码 from code group by 代码"}) {
    const auto grouped = db_->Query(sql);
    EXPECT_EQ(grouped.table, "") << sql;
    EXPECT_TRUE(grouped.rowids.empty()) << sql;
  }
}

TEST_F(RowsTest, WritesConvertTextsAndCheckSizes) {
  const int64_t id = db_->InsertRow("code", Fields{{"代码", std::string("310101")},
                                                   {"邮编", std::string("200000")},
                                                   {"更新日期", std::string("2017-12-31")}});
  EXPECT_EQ(Row(id), "310101|<null>|200000|#2017-12-31 00:00:00#|True");
  db_->UpdateRow("code", id, Fields{{"地区", std::string("")}, {"邮编", std::string("")}});
  EXPECT_EQ(Row(id), "310101||<null>|#2017-12-31 00:00:00#|True");
  EXPECT_THROW(db_->UpdateRow("code", id, Fields{{"代码", std::string("1234567")}}), Error);
  EXPECT_THROW(db_->UpdateRow("code", id, Fields{{"邮编", std::string("abc")}}), Error);
  EXPECT_THROW(db_->UpdateRow("code", id, Fields{{"nosuch", std::string("1")}}), Error);
  EXPECT_THROW(db_->InsertRow("code", Fields{{"更新日期", std::string("2017-02-30")}}), Error);
  EXPECT_EQ(Row(id), "310101||<null>|#2017-12-31 00:00:00#|True");
  EXPECT_EQ(Rows(*db_, "select count(*) from code"), Lines{"3"});
}

TEST_F(RowsTest, DeletedRowIsGone) {
  const auto rs = db_->Query("select * from code where 代码='110101'");
  ASSERT_EQ(rs.rowids.size(), 1u);
  db_->DeleteRow("code", rs.rowids[0]);
  EXPECT_THROW(db_->ReadRow("code", rs.rowids[0]), Error);
  EXPECT_THROW(db_->DeleteRow("code", rs.rowids[0]), Error);
  EXPECT_THROW(db_->UpdateRow("code", rs.rowids[0], Fields{{"地区", std::string("x")}}), Error);
  EXPECT_EQ(Rows(*db_, "select 代码 from code"), Lines{"120101"});
}

// A keyset's rows are read by rowid in whatever order and spacing the cursor asks for: a
// walk over the table in its own order (read as a range), a sparse or descending list (read
// one by one), with a row gone meanwhile. A whole row and one column read the same values.
TEST_F(RowsTest, KeysetRowsAndColumnsReadAsTheyAreNow) {
  auto db = MakeDb(Path("k.dba"), {"CREATE TABLE t (name varchar(10), n int, d datetime)"});
  for (int i = 1; i <= 12; ++i) {
    db->Execute("insert into t values ('r" + std::to_string(i) + "', " + std::to_string(i) +
                ", '2017-12-" + std::to_string(10 + i) + "')");
  }
  const auto keys = db->QueryKeys("select d, name from t order by n", {});
  ASSERT_TRUE(keys.IsKeyset());
  ASSERT_EQ(keys.rowids.size(), 12u);
  db->Execute("delete from t where name='r5'");
  const int64_t gone = keys.rowids[4];
  struct Case {
    const char* shape;
    std::vector<int64_t> rowids;
  };
  const std::vector<Case> cases = {
      {"walk", {1, 2, 3, 4, gone, 6, 7}},
      {"walk past the end", {11, 12, 13}},
      {"walk over every other row", {2, 4, 6, 8}},
      {"sparse", {1, 9, 12}},
      {"descending", {12, 7, gone, 2}},
      {"one", {8}},
  };
  auto expected = [&](int64_t rowid) -> Lines {
    if (rowid == gone || rowid > 12) return {};
    return {"#2017-12-" + std::to_string(10 + rowid) + " 00:00:00#", "r" + std::to_string(rowid)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<std::vector<Value>> rows;
    db->FetchRows(keys, c.rowids, &rows);
    std::vector<Value> dates, names;
    db->FetchColumn(keys, 0, c.rowids, &dates);
    db->FetchColumn(keys, 1, c.rowids, &names);
    ASSERT_EQ(rows.size(), c.rowids.size());
    for (size_t i = 0; i < c.rowids.size(); ++i) {
      const Lines want = expected(c.rowids[i]);
      Lines row;
      for (const Value& v : rows[i]) row.push_back(Text(v));
      EXPECT_EQ(row, want) << c.rowids[i];
      EXPECT_EQ(Text(dates[i]), want.empty() ? "<null>" : want[0]) << c.rowids[i];
      EXPECT_EQ(Text(names[i]), want.empty() ? "<null>" : want[1]) << c.rowids[i];
    }
  }
  // A computed column shows no column of the table.
  const auto computed = db->QueryKeys("select n+1 as m from t", {});
  std::vector<Value> values;
  EXPECT_THROW(db->FetchColumn(computed, 0, {1}, &values), Error);
}

// A table may have a column of its own named like SQLite's row key; the cursor's writes
// must still reach exactly the row it shows.
TEST_F(RowsTest, ColumnNamedRowidDoesNotRedirectWrites) {
  auto db =
      MakeDb(Path("k.dba"), {"CREATE TABLE t (rowid int, oid int, name varchar(10))",
                             "insert into t values (7, 7, 'a')", "insert into t values (7, 7, 'b')",
                             "insert into t values (1, 1, 'c')"});
  const auto rs = db->Query("select * from t where name='a'");
  ASSERT_EQ(rs.rowids.size(), 1u);
  db->UpdateRow("t", rs.rowids[0], Fields{{"name", std::string("x")}});
  EXPECT_EQ(Rows(*db, "select name from t order by name"), (Lines{"b", "c", "x"}));
  EXPECT_EQ(Text(db->ReadRow("t", rs.rowids[0])[2]), "x");
  const int64_t added =
      db->InsertRow("t", Fields{{"rowid", std::string("1")}, {"name", std::string("d")}});
  EXPECT_EQ(Text(db->ReadRow("t", added)[2]), "d");
  db->DeleteRow("t", added);
  EXPECT_EQ(Rows(*db, "select name from t order by name"), (Lines{"b", "c", "x"}));
}

}  // namespace

namespace {

// Deletes of one value after another on a column without an index are served from a lookup
// of the column after the first: each must remove exactly the rows the comparison finds
// (letter case ignored, the empty text not Null), also after the table changed under the
// lookup through this connection or another one.
TEST_F(RowsTest, RepeatedEqualityDeletesFindWhatTheComparisonFinds) {
  for (const char* code : {"a1", "A1", "b2", "", "c3", "c3 ", "d4"}) {
    db_->Execute("insert into code (代码) values (:c)", {{"c", std::string(code)}});
  }
  db_->Execute("insert into code (代码) values (null)");
  auto other = Database::Open(Path("order.dba"), "");
  auto erase = [&](const std::string& code) {
    return db_->Execute("delete from code where 代码=:code", {{"code", code}});
  };
  EXPECT_EQ(erase("zz"), 0);  // the ordinary way; the next builds the lookup
  EXPECT_EQ(erase("a1"), 2);
  EXPECT_EQ(erase("A1"), 0);
  EXPECT_EQ(erase(""), 1);  // not the Null code
  db_->Execute("insert into code (代码) values ('b2')");
  EXPECT_EQ(erase("B2"), 2);  // the row added by this connection too
  other->Execute("insert into code (代码) values ('c3')");
  EXPECT_EQ(erase("c3"), 2);  // the row added by another connection too
  EXPECT_EQ(erase("c3"), 0);
  EXPECT_EQ(db_->Execute("delete from code where 代码='c3 '"), 1);
  EXPECT_EQ(Rows(*db_, "select 代码 from code order by 代码"),
            (Lines{"<null>", "110101", "120101", "d4"}));
}

}  // namespace

namespace {

// Row writes in a batch are committed together: another connection sees them at the end
// of the batch; a failed write in the batch undoes only itself; a statement that is not a
// write of the connected file's rows (here a select) commits the writes before it runs.
TEST_F(RowsTest, RowBatchCommitsTogetherAndKeepsWritesBeforeAFailure) {
  auto other = Database::Open(Path("order.dba"), "");
  db_->BeginRowBatch();
  const int64_t added = db_->InsertRow("code", Fields{{"代码", std::string("130101")}});
  EXPECT_THROW(db_->InsertRow("code", Fields{{"代码", std::string("1234567")}}), Error);
  db_->UpdateRow("code", added, Fields{{"地区", std::string("长安区")}});
  EXPECT_EQ(Rows(*other, "select count(*) from code"), Lines{"2"});
  db_->EndRowBatch();
  EXPECT_EQ(Rows(*other, "select 代码, 地区 from code where 代码='130101'"),
            Lines{"130101|长安区"});

  db_->BeginRowBatch();
  db_->DeleteRow("code", added);
  EXPECT_EQ(Rows(*db_, "select count(*) from code"), Lines{"2"});
  EXPECT_EQ(Rows(*other, "select count(*) from code"), Lines{"2"});
  db_->EndRowBatch();
}

// Statements that write the connected file's rows alone (update, delete, an insert naming
// no other file) join a batch: another connection sees them at its end, a failed one undoes
// only itself and the rest stay. A statement naming another file, or a schema change,
// commits the batch before it runs, and the statements after it start the batch anew.
TEST_F(RowsTest, StatementsThatWriteRowsJoinABatch) {
  const std::string table =
      "CREATE TABLE code (代码 varchar(6), 地区 varchar(10), 邮编 int, 更新日期 datetime, "
      "flag Bit default true)";
  MakeDb(Path("report.dbn"), {table, "insert into code (代码, 地区) values ('130101', '长安区')"});
  struct Case {
    const char* name;
    std::vector<std::string> statements;  // run in a batch; "!" first: the statement fails
    std::string seen_in_batch;            // select count(*), sum(邮编) by another connection
    std::string seen_after;
  };
  const std::vector<Case> cases = {
      {"updates, a delete and an insert wait for the end",
       {"update code set 邮编=1 where 代码='110101'", "delete from code where 代码='120101'",
        "insert into code (代码, 邮编) values ('140101', 5)"},
       "2|",
       "2|6"},
      {"a failed statement undoes only itself",
       {"update code set 邮编=1", "!insert into code (代码) values ('1234567')",
        "update code set 邮编=邮编+1 where 代码='110101'"},
       "2|",
       "2|3"},
      {"an insert from another file commits what came before",
       {"update code set 邮编=3 where 代码='110101'",
        "insert into code select * from code in '" + Path("report.dbn") + "'",
        "update code set 邮编=4 where 代码='120101'"},
       "3|3",
       "3|7"},
      {"a schema change commits what came before",
       {"update code set 邮编=2", "alter table code add column note varchar(5)",
        "update code set 邮编=3 where 代码='120101'"},
       "2|4",
       "2|5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("batch" + std::to_string(&c - cases.data()) + ".dba");
    db_ = MakeDb(file, {table, "insert into code (代码, 地区) values ('110101', '东城区')",
                        "insert into code (代码, 地区) values ('120101', '和平区')"});
    auto other = Database::Open(file, "");
    db_->BeginRowBatch();
    for (const std::string& statement : c.statements) {
      if (statement[0] == '!') {
        EXPECT_THROW(db_->Execute(statement.substr(1)), Error) << statement;
      } else {
        EXPECT_NO_THROW(db_->Execute(statement)) << statement;
      }
    }
    const char* const sum = "select count(*) & '|' & sum(邮编) from code";
    EXPECT_EQ(Rows(*other, sum), Lines{c.seen_in_batch});
    db_->EndRowBatch();
    EXPECT_EQ(Rows(*other, sum), Lines{c.seen_after});
  }
}

}  // namespace

namespace {

// Saving a row with the values it holds writes nothing, but a value that differs only in
// letter case or in type is written, and a row that is gone still fails.
TEST_F(RowsTest, UpdateRowWritesOnlyChangedValues) {
  const int64_t id = db_->InsertRow("code", Fields{{"代码", std::string("abc")}});
  // Another connection's data version moves with every commit made to the file.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Path("order.dba").c_str(), &raw), SQLITE_OK);
  auto data_version = [raw] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw, "PRAGMA data_version", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int64_t version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
  };
  const int64_t version = data_version();
  std::vector<Value> stored;
  db_->UpdateRow("code", id, Fields{{"代码", std::string("abc")}}, &stored);
  EXPECT_EQ(Text(stored[0]), "abc");
  EXPECT_EQ(data_version(), version);
  db_->UpdateRow("code", id, Fields{{"代码", std::string("ABC")}, {"邮编", std::string("7")}},
                 &stored);
  EXPECT_EQ(Text(stored[0]), "ABC");
  EXPECT_NE(data_version(), version);
  sqlite3_close(raw);
  EXPECT_EQ(Row(id), "ABC|<null>|7|<null>|True");
  db_->UpdateRow("code", id, Fields{{"邮编", std::string("7.0")}});  // the same number
  EXPECT_EQ(Row(id), "ABC|<null>|7|<null>|True");
  db_->DeleteRow("code", id);
  EXPECT_THROW(db_->UpdateRow("code", id, Fields{{"代码", std::string("ABC")}}), Error);
}

}  // namespace
