// Column types, value conversion on assignment, and the dialect's expression semantics:
// sizes and ranges, case-insensitive texts, '+' on texts and numbers, Format, dates and
// parameters.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/database.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::DateTime;
using engine::Error;
using engine_test::ExecWithSqlite;
using engine_test::MakeDb;
using engine_test::Rows;
using Lines = std::vector<std::string>;

// Each test gets a fresh t.dba holding table t, with one column for each type spelling the engine
// accepts. Store drives the assignment cases through it, and tests that need other data make their
// own files beside it.
class TypesTest : public engine_test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The "l long" and "y yesno" columns are aliases. ColumnsReportCanonicalTypes expects them to
    // report as int and bit.
    db_ = MakeDb(Path("t.dba"),
                 {"CREATE TABLE t (id counter primary key, s varchar(4), m memo, ti TinyInt, "
                  "si smallint, i int, l long, f float, r real, b Bit, y yesno, d datetime, "
                  "c currency)"});
  }

  // The value stored by "update"-ing column `column` of a fresh row to `literal`, as text,
  // or "error" when the statement fails.
  std::string Store(const std::string& column, const std::string& literal) {
    // Store empties the table and inserts a single row, so the update touches exactly that row and
    // index [0] below reads its value.
    db_->Execute("delete from t");
    db_->Execute("insert into t (s) values (null)");
    // Any Error from the update turns into "error", whether the cause is length, range or an
    // unparsable text. Other exception types still escape and fail the test.
    try {
      db_->Execute("update t set " + column + "=" + literal);
    } catch (const Error&) {
      return "error";
    }
    // Rows renders values as text: Null as "<null>", bits as True/False, and dates as #yyyy-mm-dd
    // hh:mm:ss#, as the expected values in the cases show.
    return Rows(*db_, "select " + column + " from t")[0];
  }

  std::unique_ptr<Database> db_;
};

// Declared spellings come back normalized: "TinyInt" is lower-cased, "long" becomes int and
// "yesno" becomes bit. The table lookup "T" finds t, so table names match regardless of case.
TEST_F(TypesTest, ColumnsReportCanonicalTypes) {
  std::vector<std::string> types;
  for (const auto& c : db_->Columns("T")) types.push_back(c.name + ":" + c.type);
  EXPECT_EQ(types,
            (Lines{"id:counter", "s:varchar(4)", "m:memo", "ti:tinyint", "si:smallint", "i:int",
                   "l:int", "f:float", "r:real", "b:bit", "y:bit", "d:datetime", "c:currency"}));
  EXPECT_THROW(db_->Columns("nosuch"), Error);
}

TEST_F(TypesTest, AssignmentConvertsAndChecks) {
  struct Case {
    const char* column;
    const char* literal;
    const char* stored;
  };
  // Ranges follow from the expected outcomes. Tinyint takes 0..255, so 256 and -1 fail; smallint
  // stops at 32767; int stops at 2147483647, so 2^31 fails. For dates, 40179 days after 1899-12-30
  // is 2010-01-01, and the .75 fraction adds 18 hours. Currency keeps four decimals, so 1.23456
  // becomes 1.2346.
  const Case cases[] = {
      {"s", "'abcd'", "abcd"},
      {"s", "'abcde'", "error"},        // too long
      {"s", "'四个汉字'", "四个汉字"},  // characters, not bytes
      {"s", "'五个汉字了'", "error"},
      {"s", "12", "12"},
      {"m", "'00123'", "00123"},  // a memo keeps texts that look like numbers
      {"ti", "255", "255"},
      {"ti", "256", "error"},
      {"ti", "-1", "error"},
      {"ti", "'7'", "7"},
      {"si", "-32768", "-32768"},
      {"si", "32768", "error"},
      {"i", "2147483647", "2147483647"},
      {"i", "2147483648", "error"},
      {"i", "'12'", "12"},
      {"i", "'12a'", "error"},
      {"i", "''", "<null>"},  // an empty text in a number column is Null
      {"i", "2.5", "2"},      // whole numbers round half to even
      {"i", "3.5", "4"},
      {"l", "'-5'", "-5"},
      {"f", "'1.25'", "1.25"},
      {"f", "'x'", "error"},
      {"r", "1e39", "error"},
      {"b", "true", "True"},
      {"b", "false", "False"},
      {"b", "1", "True"},
      {"b", "'True'", "True"},
      {"b", "'maybe'", "error"},
      {"y", "-1", "True"},
      {"d", "'2015-03-02'", "#2015-03-02 00:00:00#"},
      {"d", "'2015-03-02 08:15:00'", "#2015-03-02 08:15:00#"},
      {"d", "'2015/3/2 8:15'", "#2015-03-02 08:15:00#"},
      {"d", "#2010-01-01#", "#2010-01-01 00:00:00#"},
      {"d", "'2015-02-30'", "error"},
      {"d", "'soon'", "error"},
      {"d", "''", "<null>"},
      {"d", "40179", "#2010-01-01 00:00:00#"},  // a number is a day count from 1899-12-30
      {"d", "40179.75", "#2010-01-01 18:00:00#"},
      {"d", "2958465", "#9999-12-31 00:00:00#"},
      {"d", "2958466", "error"},  // past 9999-12-31
      {"d", "2990000.5", "error"},
      {"d", "-657435", "error"},  // before the year 100
      {"d", "9223372036854775807", "error"},
      {"c", "'1.23456'", "1.2346"},
      {"id", "'x'", "error"},
      {"id", "9223372036854775807.0", "error"},  // rounds to 2^63: beyond any whole number
  };
  // The failure message names the column and the literal, so a single failing row of the table can
  // be found.
  for (const Case& c : cases) {
    EXPECT_EQ(Store(c.column, c.literal), c.stored) << c.column << " = " << c.literal;
  }
}

// True is stored as -1. Both b=-1 and b=true match it, and b+0 yields the number -1, but the bare
// column comes back as the bool alternative of the value variant.
TEST_F(TypesTest, BitIsMinusOneAndReadsAsBool) {
  db_->Execute("insert into t (b) values (true)");
  EXPECT_EQ(Rows(*db_, "select b from t where b=-1"), Lines{"True"});
  EXPECT_EQ(Rows(*db_, "select b from t where b=true"), Lines{"True"});
  const auto rs = db_->Query("select b, b+0 from t");
  EXPECT_TRUE(std::holds_alternative<bool>(rs.rows[0][0]));
  EXPECT_EQ(engine_test::Text(rs.rows[0][1]), "-1");
}

// The update is all or nothing. 'ab'+'xx' fits in four characters, but 'abc'+'xx' is five, so the
// first row must not keep its change either.
TEST_F(TypesTest, TooLongValueFromAnExpressionFailsTheWholeStatement) {
  db_->Execute("insert into t (s) values ('ab')");
  db_->Execute("insert into t (s) values ('abc')");
  // The second row would grow to five characters: nothing changes.
  EXPECT_THROW(db_->Execute("update t set s=s+'xx'"), Error);
  EXPECT_EQ(Rows(*db_, "select s from t order by s"), (Lines{"ab", "abc"}));
}

// A too-long literal is refused before any rows are matched: id 12345 matches nothing, yet 'abcde'
// still throws. The same holds for 300 into a tinyint. A fitting literal reports 0 rows changed.
TEST_F(TypesTest, TooLongLiteralFailsEvenWhenNoRowMatches) {
  EXPECT_THROW(db_->Execute("update t set s='abcde' where id=12345"), Error);
  EXPECT_THROW(db_->Execute("insert into t (ti) values (300)"), Error);
  EXPECT_EQ(db_->Execute("update t set s='abcd' where id=12345"), 0);
}

TEST_F(TypesTest, TextComparisonIgnoresCase) {
  auto db = MakeDb(Path("c.dba"),
                   {"CREATE TABLE k (name varchar(20), n int)", "insert into k values ('Admin', 1)",
                    "insert into k values ('ADMIN', 2)", "insert into k values ('other', 3)"});
  // 'Admin' and 'ADMIN' both equal 'admin', and LIKE with % or _ also ignores case.
  EXPECT_EQ(Rows(*db, "select n from k where name='admin' order by n"), (Lines{"1", "2"}));
  EXPECT_EQ(Rows(*db, "select n from k where name<>'admin'"), Lines{"3"});
  EXPECT_EQ(Rows(*db, "select n from k where name like 'ad%'  order by n"), (Lines{"1", "2"}));
  EXPECT_EQ(Rows(*db, "select n from k where name like '_DMIN' order by n"), (Lines{"1", "2"}));
  // Grouping folds case too, giving one group of 2 (the two admins) and one of 1, ordered by count
  // as "1","2".
  EXPECT_EQ(Rows(*db, "select count(*) from k group by name order by count(*)"), (Lines{"1", "2"}));
  EXPECT_EQ(Rows(*db, "select n from k where ucase(name)='OTHER' and lcase('ABC')='abc'"),
            Lines{"3"});
  db->Execute("CREATE TABLE u (code varchar(10))");
  db->Execute("CREATE UNIQUE INDEX u_code ON u (code)");
  db->Execute("insert into u values ('SF')");
  // The unique index treats 'sf' as a duplicate of 'SF'.
  EXPECT_THROW(db->Execute("insert into u values ('sf')"), Error);
}

TEST_F(TypesTest, PlusJoinsTextsAddsNumbersAndPropagatesNull) {
  auto db = MakeDb(Path("p.dba"), {"CREATE TABLE p (a varchar(10), b varchar(10), n int)",
                                   "insert into p values ('ab', 'cd', 5)",
                                   "insert into p values ('ab', null, 5)"});
  // On row 2, b is Null, so a+b is Null while n+1 is still 6. The & operator treats Null as an
  // empty text, so a & b is just 'ab'.
  EXPECT_EQ(Rows(*db, "select a+b, n+1, a+'x', a & b from p"),
            (Lines{"abcd|6|abx|abcd", "<null>|6|abx|ab"}));
  // mid is 1-based: mid('ab',2) is 'b', and mid(a,1,1) is 'a'.
  EXPECT_EQ(Rows(*db, "select mid(a,2), mid(a,1,1), len(a), len(b) from p where b is not null"),
            Lines{"b|a|2|2"});
  // '+' with a number on one side wants a number on the other, and 'ab' cannot convert. '12' can,
  // so '12'+5 below gives 17.
  EXPECT_THROW(db->Query("select a+n from p"), Error);  // "ab" is not a number
  EXPECT_EQ(Rows(*db, "select '12'+n from p where b is null"), Lines{"17"});
}

TEST_F(TypesTest, FormatAndDateComparison) {
  auto db = MakeDb(Path("d.dba"),
                   {"CREATE TABLE shou (printime datetime, creatime varchar(20))",
                    "insert into shou values ('2015-03-02 08:15:00', '2015-03-02 08:15:00')",
                    "insert into shou values ('2015-03-02 08:15:00', '2015-03-02 08:15:01')",
                    "insert into shou values ('2009-12-31 23:59:59', 'x')",
                    "insert into shou values ('2010-01-01 00:00:00', 'y')"});
  // star is 2010-01-01 00:00:00. The 2009 row is before it ('x'). The first 2015 row formats
  // exactly to its creatime, the second differs by one second, and the 2010 row is equal to star,
  // not before it.
  engine::Params params{{"star", DateTime{2010, 1, 1, 0, 0, 0}}};
  EXPECT_EQ(Rows(*db,
                 "select creatime from shou where printime<:star or "
                 "format(printime,'yyyy-MM-dd HH:mm:ss')=creatime order by creatime",
                 params),
            (Lines{"2015-03-02 08:15:00", "x"}));
  // #2010-01-01# means midnight, so >= includes the row stored at exactly 2010-01-01 00:00:00
  // ('y').
  EXPECT_EQ(Rows(*db, "select creatime from shou where printime>=#2010-01-01# order by creatime"),
            (Lines{"2015-03-02 08:15:00", "2015-03-02 08:15:01", "y"}));
  // In Format, lowercase m is an unpadded month and nn is minutes. hh pads the hour, giving
  // 2010/1/1 00:00, and yy gives two year digits.
  EXPECT_EQ(Rows(*db,
                 "select format(printime,'yyyy/m/d hh:nn'), format(printime,'yy-MM-dd') "
                 "from shou where creatime='y'"),
            Lines{"2010/1/1 00:00|10-01-01"});
  // dddd/ddd give the full and short day name and mmmm/mmm the month name. h:n:s are unpadded, and
  // AM/PM turns 13 into 1 PM. Formatting Null yields Null.
  EXPECT_EQ(Rows(*db,
                 "select format(#2015-03-02 13:05:09#, 'dddd ddd mmmm mmm d/m/yy h:n:s "
                 "AM/PM'), format(null, 'yyyy') from shou where creatime='y'"),
            Lines{"Monday Mon March Mar 2/3/15 1:5:9 PM|<null>"});
  // A text compared with a date column is read as a date, so '2010/1/1' matches the midnight row.
  EXPECT_EQ(Rows(*db, "select creatime from shou where printime='2010/1/1'"), Lines{"y"});
  // Descending order sorts by date value, so a 2015 row comes first.
  EXPECT_EQ(Rows(*db, "select printime from shou order by printime desc")[0],
            "#2015-03-02 08:15:00#");
  // Dates stored by another tool in other shapes format as the format function makes them:
  // a valid date in any shape is written out, anything else comes back as it is.
  ASSERT_EQ(
      ExecWithSqlite(Path("d.dba"),
                     "INSERT INTO shou VALUES ('2015-3-2 8:15:00', 'a'), ('2015/03/02', 'b'), "
                     "('2015-13-01 00:00:00', 'c'), ('0099-01-01 00:00:00', 'd'), "
                     "('2015-02-29 10:00:00', 'e'), ('2016-02-29 23:59:59', 'f')"),
      SQLITE_OK);
  // The filter picks the six one-letter keys a to f, leaving out x and y. Rows a, b and f are
  // valid dates in other shapes and are written out normalized. Rows c, d and e come back
  // unchanged: month 13, year 99, and Feb 29 of 2015 are no valid dates.
  EXPECT_EQ(Rows(*db,
                 "select creatime, format(printime,'yyyy-MM-dd HH:mm:ss') from shou "
                 "where len(creatime)=1 and creatime<'g' order by creatime"),
            (Lines{"a|2015-03-02 08:15:00", "b|2015-03-02 00:00:00", "c|2015-13-01 00:00:00",
                   "d|0099-01-01 00:00:00", "e|2015-02-29 10:00:00", "f|2016-02-29 23:59:59"}));
  // A copy converts such dates as any write does: other shapes are stored in the stored
  // shape, a text that is no date fails the copy.
  db->Execute("CREATE TABLE copy (printime datetime, creatime varchar(20))");
  // Rows a, b and f each convert to the stored shape, so 3 rows are copied.
  EXPECT_EQ(db->Execute("insert into copy select * from shou where creatime in ('a','b','f')"), 3);
  // Month 13 in row c cannot convert, so this copy throws.
  EXPECT_THROW(db->Execute("insert into copy select * from shou where creatime='c'"), Error);
  EXPECT_EQ(
      Rows(*db, "select creatime, printime from copy order by creatime"),
      (Lines{"a|#2015-03-02 08:15:00#", "b|#2015-03-02 00:00:00#", "f|#2016-02-29 23:59:59#"}));
}

// A date against a date column, with the column on either side and the date as a
// parameter, a date literal or a text that reads as a date. The table was written by
// another tool and holds, besides dates, what such a column can hold there: Null, numbers,
// and texts that are no dates (a number sorts before every text, a letter after every
// digit).
TEST_F(TypesTest, DatesCompareWithADateColumnOnEitherSide) {
  // The rows are written through SQLite directly, so no conversion applies. That lets Null, an
  // integer, a real and non-date texts sit in the datetime column.
  ASSERT_EQ(ExecWithSqlite(Path("f.dba"),
                           "CREATE TABLE f (k varchar(1), d datetime);"
                           "INSERT INTO f VALUES ('a', '2009-12-31 23:59:59'), "
                           "('b', '2010-01-01 00:00:00'), ('c', '2010-01-01 00:00:01'), "
                           "('n', NULL), ('i', 5), ('r', 2.5), ('t', 'Abc'), ('l', 'zzz'), "
                           "('u', '2010-01-01 00:00:00x')"),
            SQLITE_OK);
  auto db = Database::Open(Path("f.dba"), "");
  const engine::Params params{{"star", DateTime{2010, 1, 1, 0, 0, 0}}};
  struct Case {
    const char* op;
    const char* before;  // keys of "d <op> date", in key order
    const char* after;   // keys of "date <op> d"
  };
  // For "<", a is earlier and i, r are numbers (which sort before texts), so they match. t, l and
  // u are texts after any date text. n is Null and matches no operator, not even <>.
  const Case cases[] = {
      {"<", "a i r", "c l t u"}, {"<=", "a b i r", "b c l t u"},
      {"=", "b", "b"},           {"<>", "a c i l r t u", "a c i l r t u"},
      {">", "c l t u", "a i r"}, {">=", "b c l t u", "a b i r"},
  };
  // keys joins the matching k values with single spaces in key order, for example "a i r".
  auto keys = [&](const std::string& where) {
    std::string out;
    for (const std::string& k :
         Rows(*db, "select k from f where " + where + " order by k", params)) {
      out += (out.empty() ? "" : " ") + k;
    }
    return out;
  };
  for (const Case& c : cases) {
    // All four spellings denote 2010-01-01 00:00:00 and must give identical key lists on both
    // sides.
    for (const std::string date : {":star", "#2010-01-01#", "'2010-1-1'", "'2010/1/1 0:00'"}) {
      SCOPED_TRACE(std::string(c.op) + " " + date);
      EXPECT_EQ(keys(std::string("d ") + c.op + " " + date), c.before);
      EXPECT_EQ(keys(date + " " + c.op + " d"), c.after);
    }
  }
}

// Lookup of parameter names ignores case, so :S binds "s". The quote in "it's" needs no escaping
// when bound, and a parameter absent from params throws.
TEST_F(TypesTest, ParametersBindByName) {
  auto db = MakeDb(Path("q.dba"), {"CREATE TABLE q (d datetime, n int, s varchar(10))"});
  engine::Params params{
      {"d", DateTime{2020, 5, 6, 7, 8, 9}}, {"n", int64_t{3}}, {"s", std::string("it's")}};
  db->Execute("insert into q values (:d, :n, :s)", params);
  EXPECT_EQ(Rows(*db, "select d, n, s from q where s=:S", params),
            Lines{"#2020-05-06 07:08:09#|3|it's"});
  EXPECT_THROW(db->Execute("delete from q where n=:missing", params), Error);
}

TEST_F(TypesTest, QuotesNamesAndKeywordCase) {
  auto db = MakeDb(Path("l.dba"), {"CREATE TABLE [my table] ([a b] varchar(20), 名称 memo)"});
  db->Execute("INSERT INTO [MY TABLE] VALUES ('it''s', \"say \"\"hi\"\"\")");
  // A date literal put into a text column is stored as the text '2015-03-02 00:00:00', which the
  // equality query below matches.
  db->Execute("insert into [my table] values (#2015-03-02#, 'x;y')");
  EXPECT_EQ(Rows(*db, "SeLeCt [A B], 名称 FROM [my table] WHERE [a b] LIKE 'IT%'"),
            Lines{"it's|say \"hi\""});
  // A trailing semicolon is accepted, and ';' inside a literal does not split the statement.
  EXPECT_EQ(Rows(*db, "select 名称 from [my table] where [a b]='2015-03-02 00:00:00';"),
            Lines{"x;y"});
  // Two statements in one Execute are refused; the count of 2 below shows neither delete ran.
  EXPECT_THROW(db->Execute("delete from [my table]; delete from [my table]"), Error);
  // Every text spelling keeps texts that look like numbers.
  db->Execute("CREATE TABLE s (a string(10), b alphanumeric(10), c text(10), d char(10))");
  db->Execute("insert into s values ('007', '007', '007', '007')");
  EXPECT_EQ(Rows(*db, "select * from s"), Lines{"007|007|007|007"});
  EXPECT_EQ(Rows(*db, "select count(*) from [my table]"), Lines{"2"});
}

// Each statement must throw an Error with a non-empty message. Acceptance of any of them fails the
// test through ADD_FAILURE.
TEST_F(TypesTest, ParseErrorsAreClear) {
  const char* bad[] = {
      "update t set s= where id=1",
      "select from t",
      "selec * from t",
      "select * from t where",
      "insert into t (s) values ('a'",
      "select * from t where s='unterminated",
      "select nosuchfn(s) from t",
      "select nosuch from t",
      "CREATE TABLE x (a varchar(300))",
      "CREATE TABLE x (a blob)",
      "update t set s='a' where s = 'b' extra",
  };
  for (const char* sql : bad) {
    try {
      db_->Execute(sql);
      ADD_FAILURE() << "accepted: " << sql;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()), "") << sql;
    }
  }
}

// group, type, name and sort are used as plain column names: in insert lists, where, select, group
// by, having and update, with or without brackets.
TEST_F(TypesTest, GroupAndOtherWordsAsColumnNames) {
  auto db = MakeDb(Path("g.dba"),
                   {"CREATE TABLE report (id varchar(10), [group] varchar(10), name varchar(10), "
                    "type int, sort int)",
                    "insert into report (id, group, name, type, sort) values ('a','热敏','x',1,2)",
                    "insert into report values ('b','多打','y',1,3)",
                    "insert into report values ('c','其他','z',1,4)"});
  EXPECT_EQ(
      Rows(*db, "select id from report where (group='热敏' or group='多打') order by [group]"),
      (Lines{"b", "a"}));
  EXPECT_EQ(Rows(*db,
                 "select group, count(*) from report where type=1 group by group having "
                 "count(id)>0 order by group"),
            (Lines{"其他|1", "多打|1", "热敏|1"}));
  // sort<4 matches rows a (2) and b (3), so 2 rows are updated.
  EXPECT_EQ(db->Execute("update report set group='热敏' where sort<4"), 2);
}

}  // namespace
