// "<e> [not] in (select <column> from <table> [where <condition>])": in the where of a
// select, delete, update and insert ... select, compared as "=" compares, with SQL's Null
// rules, always reading a table of the connected database, and refused in every form
// the dialect does not take.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::Error;
using engine::Params;
using engine::Value;
using engine_test::ExecWithSqlite;
using engine_test::MakeDb;
using engine_test::Rows;
using engine_test::Text;
using Lines = std::vector<std::string>;

// Orders `shou`, the keys already settled (`settled`, letter case unlike shou's), a key
// column holding a Null (`nulls`), numbers as a real and as a text (`nums`), an empty table
// and a table to copy rows into.
const std::vector<std::string> kTables = {
    "create table shou (id autoincrement(1,1) primary key, k varchar(20), a int)",
    "insert into shou (k, a) values ('A1', 1)",
    "insert into shou (k, a) values ('b2', 1)",
    "insert into shou (k, a) values ('C3', 2)",
    "insert into shou (k, a) values (null, 1)",
    "insert into shou (k, a) values ('e5', 3)",
    "create table settled (k varchar(20), who varchar(10))",
    "insert into settled values ('a1', 'ann')",
    "insert into settled values ('B2', 'bob')",
    "insert into settled values ('zz', 'ann')",
    "create table nulls (k varchar(20))",
    "insert into nulls values ('c3')",
    "insert into nulls values (null)",
    "create table nums (f float, t varchar(5))",
    "insert into nums values (2, '3')",
    "insert into nums values (7.5, 'x')",
    "create table empty (k varchar(20))",
    "create table archive (id int, k varchar(20), a int)",
};

class SubqueryTest : public engine_test::DatabaseTest {
 protected:
  SubqueryTest() : DatabaseTest("order.dba", kTables) {}
};

TEST_F(SubqueryTest, SelectsRowsAsEqualityAndNullRulesGive) {
  struct Case {
    const char* where;
    Lines ids;
  };
  const Case cases[] = {
      // Texts match without regard to letter case; a Null on the left is never in or out.
      {"k in (select k from settled)", {"1", "2"}},
      {"k not in (select k from settled)", {"3", "5"}},
      {"K In (SELECT K FROM SETTLED)", {"1", "2"}},
      {"[k] in (select settled.[k] from [Settled])", {"1", "2"}},
      {"k in (select k from settled where who = 'ANN')", {"1"}},
      {"lcase(k) in (select k from settled where who <> 'ann')", {"2"}},
      // A Null among the subquery's values leaves "not in" with no row; an empty subquery
      // holds nothing, so every row is outside it, even one whose key is Null.
      {"k in (select k from nulls)", {"3"}},
      {"k not in (select k from nulls)", {}},
      {"k not in (select k from nulls where k is not null)", {"1", "2", "5"}},
      {"k in (select k from empty)", {}},
      {"k not in (select k from empty)", {"1", "2", "3", "4", "5"}},
      // Numbers by value: an integer against a real, and against a number written as text.
      {"a in (select f from nums)", {"3"}},
      {"a in (select t from nums)", {"5"}},
      {"a not in (select f from nums where f > 5)", {"1", "2", "3", "4", "5"}},
      // The table the statement reads, and a subquery among other conditions.
      {"id not in (select id from shou where a = 1)", {"3", "5"}},
      {"a in (select a from shou where k = 'E5')", {"5"}},
      {"a = 1 and k not in (select k from settled) or id = 5", {"5"}},
      {"not (k in (select k from settled where who = 'bob'))", {"1", "3", "5"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(*db_, std::string("select id from shou where ") + c.where + " order by id"),
              c.ids)
        << c.where;
  }
}

TEST_F(SubqueryTest, ColumnOfATableAnotherProgramMadeComparesAsEqualityDoes) {
  // A text column without NOCASE, against a computed text that has none either.
  ASSERT_EQ(ExecWithSqlite(Path("order.dba"),
                           "CREATE TABLE plain (k TEXT); INSERT INTO plain VALUES ('C3');"),
            0);
  EXPECT_EQ(Rows(*db_, "select id from shou where lcase(k) in (select k from plain)"), Lines{"3"});
  EXPECT_EQ(Rows(*db_, "select id from shou where lcase(k) = 'C3'"), Lines{"3"});
  EXPECT_EQ(Rows(*db_, "select id from shou where lcase(k) in ('C3')"), Lines{"3"});
}

TEST_F(SubqueryTest, ParametersInsideAndOutsideAreBoundToTheirOwnPlaces) {
  struct Case {
    const char* sql;
    std::string who;
    int64_t a;
    Lines ids;
  };
  const Case cases[] = {
      {"select id from shou where k in (select k from settled where who = :who) and a = :a",
       "ann",
       1,
       {"1"}},
      {"select id from shou where a = :a and k in (select k from settled where who = :who)",
       "bob",
       1,
       {"2"}},
      {"select id from shou where a = :a and k in (select k from settled where who = :who)",
       "ann",
       2,
       {}},
      {"select id from shou where k not in (select k from settled where who = :who and "
       "k <> :k) and a >= :a order by id",
       "ANN",
       2,
       {"3", "5"}},
      {"select id from shou where k not in (select k from settled where who = :who and "
       "k <> :k) and a >= :a order by id",
       "ann",
       1,
       {"1", "2", "3", "5"}},
  };
  for (const Case& c : cases) {
    const Params params = {{"who", c.who}, {"a", Value(c.a)}, {"k", std::string("A1")}};
    EXPECT_EQ(Rows(*db_, c.sql, params), c.ids) << c.sql << " who=" << c.who << " a=" << c.a;
  }
}

TEST_F(SubqueryTest, DeleteUpdateAndInsertSelectChangeTheRowsTheSubquerySelects) {
  struct Case {
    const char* statement;
    int64_t affected;
    const char* check;  // a select over the changed table
    Lines rows;
  };
  const Case cases[] = {
      {"delete from shou where k in (select k from settled)",
       2,
       "select id from shou order by id",
       {"3", "4", "5"}},
      {"delete from shou where k not in (select k from nulls)",
       0,
       "select count(*) from shou",
       {"5"}},
      {"delete * from shou where id in (select id from shou where a = :a)",
       3,
       "select id from shou order by id",
       {"3", "5"}},
      {"update shou set a = 9 where k not in (select k from settled where who = 'ANN')",
       3,
       "select id, a from shou order by id",
       {"1|1", "2|9", "3|9", "4|1", "5|9"}},
      {"update shou set a = a + 10 where a in (select f from nums) or k in (select k from "
       "nulls)",
       1,
       "select id, a from shou where a > 10",
       {"3|12"}},
      {"insert into archive select * from shou where k in (select k from settled where who = :w)",
       1,
       "select id, k, a from archive",
       {"1|A1|1"}},
      {"insert into archive (id, k) select id, k from shou where k not in (select k from "
       "settled) and a > :a",
       2,
       "select id, k, a from archive order by id",
       {"3|C3|<null>", "5|e5|<null>"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    auto db = MakeDb(Path("s" + std::to_string(n++) + ".dba"), kTables);
    const Params params = {{"a", Value(int64_t{1})}, {"w", std::string("Ann")}};
    EXPECT_EQ(db->Execute(c.statement, params), c.affected);
    EXPECT_EQ(Rows(*db, c.check), c.rows);
  }
}

// Whatever file the statement reads or writes through "in '<file>'", the subquery reads
// the connected database: the other file has a `settled` of its own that must not count.
TEST_F(SubqueryTest, SubqueryReadsTheConnectedFileWhenTheStatementNamesAnother) {
  const std::string other = Path("other.dba");
  MakeDb(other, {"create table shou (id int, k varchar(20), a int)",
                 "insert into shou values (7, 'a1', 1)", "insert into shou values (8, 'C3', 2)",
                 "create table settled (k varchar(20))", "insert into settled values ('c3')"});
  EXPECT_EQ(Rows(*db_, "select id from shou in '" + other +
                           "' where k in (select k from settled) order by id"),
            Lines{"7"});
  EXPECT_EQ(db_->Execute("insert into shou in '" + other +
                         "' select * from shou where a > 1 and k not in (select k from settled)"),
            2);
  EXPECT_EQ(Rows(*db_, "select id, k from shou in '" + other + "' order by id"),
            (Lines{"3|C3", "5|e5", "7|a1", "8|C3"}));
  // A table only the other file has is unknown to the subquery.
  db_->Execute("drop table settled");
  EXPECT_THROW(db_->Execute("insert into shou in '" + other +
                            "' select * from shou where k not in (select k from settled)"),
               Error);
  EXPECT_EQ(Rows(*db_, "select count(*) from shou in '" + other + "'"), Lines{"4"});
}

TEST_F(SubqueryTest, UnknownNamesAndFormsOutsideTheDialectFailClearly) {
  struct Case {
    std::string sql;
    const char* message;  // a part of the error's message
  };
  const std::string select = "select id from shou where ";
  const Case cases[] = {
      {select + "k in (select k from nosuch)", "no table 'nosuch'"},
      {select + "k in (select k from vandrel_password)", "no table 'vandrel_password'"},
      {select + "k in (select name from sqlite_schema)", "no table 'sqlite_schema'"},
      {select + "k in (select nosuch from settled)", "no column 'nosuch' in table 'settled'"},
      {select + "k in (select k from settled where nosuch = 1)", "no column 'nosuch'"},
      // Uncorrelated only: the statement's own table is out of the subquery's reach.
      {select + "k in (select k from settled where a = 1)", "no column 'a' in table 'settled'"},
      {select + "k in (select k from settled where shou.k = 'x')", "unknown table 'shou'"},
      {select + "k in (select shou.k from settled)", "unknown table 'shou'"},
      {"select a as zz from shou where a in (select zz from nums)", "no column 'zz'"},
      {select + "k in (select k from settled where who = :nope)", "parameter ':nope'"},
      {"delete from shou where k in (select k from nosuch)", "no table 'nosuch'"},
      {"update shou set a = 0 where k in (select nosuch from settled)", "no column 'nosuch'"},
      {"insert into archive select * from shou where k in (select k from nosuch)",
       "no table 'nosuch'"},
      // Forms the dialect does not take.
      {select + "k in (select k from settled where k in (select k from nulls))",
       "another subquery"},
      {select + "k in (select * from settled)", "one column"},
      {select + "k in (select k, who from settled)", "exactly one column"},
      {select + "k in (select lcase(k) from settled)", "one column"},
      {select + "k in (select k + '' from settled)", "exactly one column"},
      {select + "k in (select distinct k from settled)", "one column"},
      {select + "k in (select k from settled in 'x.dba')", "connected database"},
      {select + "k in (select k from settled order by k)", "only a where clause"},
      {select + "k in (select k from settled group by k)", "only a where clause"},
      {select + "k in (select k from settled", "')'"},
      {select + "k in (select k from)", "a table name"},
      {select + "k in ((select k from settled))", "syntax error"},
      {select + "k = (select k from settled)", "syntax error"},
  };
  for (const Case& c : cases) {
    const std::string message = Failure(c.sql);
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.sql << "\n  failed with: " << message;
  }
  EXPECT_EQ(Rows(*db_, "select count(*) from shou"), Lines{"5"});
  EXPECT_EQ(Rows(*db_, "select count(*) from archive"), Lines{"0"});
}

TEST_F(SubqueryTest, SelectWithASubqueryIsAKeyset) {
  const Params params = {{"who", std::string("ANN")}, {"a", Value(int64_t{1})}};
  const char* const sql =
      "select k, a from shou where k not in (select k from settled where who = :who) and "
      "a >= :a order by a desc, id";
  const auto keys = db_->QueryKeys(sql, params);
  ASSERT_TRUE(keys.IsKeyset());
  EXPECT_EQ(keys.table, "shou");
  ASSERT_EQ(keys.rowids.Slice(0, keys.rowids.size()), (std::vector<int64_t>{5, 3, 2}));
  // A key settled now changes nothing in the keyset: its rows are read as they are.
  db_->Execute("insert into settled values ('E5', 'ann')");
  db_->Execute("update shou set a = 4 where id = 3");
  std::vector<std::vector<Value>> rows;
  db_->FetchRows(keys, {5, 3, 2}, &rows);
  Lines fetched;
  for (const auto& row : rows) fetched.push_back(Text(row[0]) + "|" + Text(row[1]));
  EXPECT_EQ(fetched, (Lines{"e5|3", "C3|4", "b2|1"}));
  std::vector<Value> column;
  db_->FetchColumn(keys, 0, {2, 3}, &column);
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(Text(column[0]), "b2");
  EXPECT_EQ(Text(column[1]), "C3");
  // Queried again, the subquery sees the new settled key.
  const auto again = db_->QueryKeys(sql, params);
  EXPECT_EQ(again.rowids.Slice(0, again.rowids.size()), (std::vector<int64_t>{3, 2}));
}

}  // namespace
