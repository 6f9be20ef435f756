// The query and table components on small databases made through the engine: connection
// strings, text forms, the cursor, Locate, row changes written through, the post-error
// event and parameters.
#include "platform/ado/ado.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "tests/support/run_formats.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

constexpr const char* kJet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

class AdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings& f = ProcessFormats();
    f.date_separator = '-';
    f.short_date_format = "yyyy-MM-dd";
    f.time_separator = ':';
    f.short_time_format = "HH:mm:ss";
    f.long_time_format = "HH:mm:ss";
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Makes `name` in the temporary directory and runs the statements in it.
  void Make(const std::string& name, const std::vector<std::string>& statements,
            const std::string& password = "") {
    auto db = engine::Database::Create(Path(name), password);
    for (const auto& s : statements) db->Execute(s);
  }

  std::unique_ptr<engine::Database> Reopen(const std::string& name,
                                           const std::string& password = "") {
    return engine::Database::Open(Path(name), password);
  }

  static void Run(TADOQuery& q, const std::string& sql) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.ExecSQL();
  }
  static void OpenQuery(TADOQuery& q, const std::string& sql) {
    q.Close();
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.Open();
  }

  // Every value of one column of the open query, from the first row to the last.
  static std::vector<std::string> Column(TADOQuery& q, const std::string& field) {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field).AsString());
    return out;
  }

  // A table of codes "c1".."c<n>" with a counter, a short text and a number with a default.
  void MakeCodes(int n) {
    std::vector<std::string> statements = {
        "create table code (id autoincrement(1,1) primary key, 代码 varchar(8), "
        "地区 varchar(5), n int default 0, 更新日期 datetime)"};
    for (int i = 1; i <= n; ++i) {
      statements.push_back("insert into code (代码, 地区, n) values ('c" + std::to_string(i) +
                           "', 'd" + std::to_string(i) + "', " + std::to_string(i) + ")");
    }
    Make("order.dba", statements);
    query_.SetConnectionString(kJet + Path("order.dba"));
    OpenQuery(query_, "select * from code");
  }

  test_support::TempDir dir_{"vandrel_ado_"};
  test_support::ScopedProcessFormats saved_formats_;
  TADOQuery query_;
};

TEST_F(AdoTest, ConnectionStringsThatOpen) {
  Make("plain.dba", {"create table t (a int)"});
  Make("locked.dba", {"create table t (a int)"}, "3967");
  struct Case {
    std::string connection;
  };
  const Case cases[] = {
      {kJet + Path("plain.dba")},
      {kJet + Path("plain.dba") + ";Jet OLEDB:Database Password="},
      {"provider=microsoft.jet.oledb.4.0; data source = " + Path("plain.dba") + ";"},
      {kJet + Path("locked.dba") + ";Jet OLEDB:Database Password=3967"},
      {kJet + Path("locked.dba") + ";JET OLEDB:DATABASE PASSWORD=3967"},
  };
  for (const Case& c : cases) {
    TADOQuery q;
    q.SetConnectionString(c.connection);
    OpenQuery(q, "select count(*) as n from t");
    EXPECT_EQ(q.FieldByName("n").AsString(), "0") << c.connection;
  }
}

TEST_F(AdoTest, ConnectionFailuresNeverShowThePassword) {
  Make("locked.dba", {"create table t (a int)"}, "3967");
  const std::string cases[] = {
      kJet + Path("missing.dba") + ";Jet OLEDB:Database Password=s3cretpw",
      kJet + Path("locked.dba") + ";Jet OLEDB:Database Password=s3cretpw",
      kJet + Path("locked.dba"),
      "Provider=Other.Provider;Data Source=" + Path("locked.dba") +
          ";Jet OLEDB:Database Password=s3cretpw",
      "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=s3cretpw",
  };
  for (const std::string& connection : cases) {
    TADOQuery q;
    q.SetConnectionString(connection);
    q.SQL.Add("select * from t");
    try {
      q.Open();
      ADD_FAILURE() << "opened " << connection;
    } catch (const EDatabaseError& e) {
      std::string message = e.what();
      EXPECT_EQ(message.find("s3cretpw"), std::string::npos) << message;
      EXPECT_EQ(message.find("Jet OLEDB"), std::string::npos) << message;
      EXPECT_FALSE(q.Active());
    }
  }
}

// Quoted values are taken exactly: ';', blanks at the ends and the doubled quote.
TEST_F(AdoTest, QuotedConnectionValuesAreTakenExactly) {
  std::filesystem::create_directories(Path("a;b"));
  Make("a;b/q.dba", {"create table t (a int)"}, " p;w\"'d ");
  const std::string cases[] = {
      std::string(kJet) + "\"" + Path("a;b/q.dba") +
          "\";Jet OLEDB:Database Password=\" p;w\"\"'d \"",
      std::string(kJet) + "'" + Path("a;b/q.dba") + "' ; Jet OLEDB:Database Password=' p;w\"''d ' ",
  };
  for (const std::string& connection : cases) {
    TADOQuery q;
    q.SetConnectionString(connection);
    OpenQuery(q, "select count(*) as n from t");
    EXPECT_EQ(q.FieldByName("n").AsString(), "0") << connection;
  }
  TADOQuery bad;
  bad.SetConnectionString(std::string(kJet) + "\"" + Path("a;b/q.dba") + "\"x");
  bad.SQL.Add("select * from t");
  EXPECT_THROW(bad.Open(), EDatabaseError);
}

// The failures of a password-protected database, of its open and of its statements, read
// the same whatever the password is: also when the password is a word the message holds
// (a table's or column's name, a word of the engine's text), where starring it out or
// withholding the message would show what the password is.
TEST_F(AdoTest, FailureMessagesAreTheSameWhateverThePassword) {
  const std::vector<std::string> statements = {
      "alter table shou add column saddr varchar(50)",  // the column exists
      "update shou set nosuch = 1",
      "insert into shou (saddr) values ('" + std::string(60, 'x') + "')",  // too long
      "select * from missing",
      "delete from shou where password = 1",
  };
  auto messages = [&](const std::string& password) {
    std::filesystem::remove(Path("backup.dba"));
    Make("backup.dba", {"create table shou (saddr varchar(50), 快递单号 varchar(50))"}, password);
    std::vector<std::string> out;
    const std::string connection =
        kJet + Path("backup.dba") + ";Jet OLEDB:Database Password=" + password;
    TADOQuery query;
    query.SetConnectionString(connection);
    for (const std::string& sql : statements) {
      try {
        Run(query, sql);
        out.push_back("no failure");
      } catch (const EDatabaseError& e) {
        out.push_back(e.what());
      }
    }
    try {
      OpenQuery(query, "select nosuch from shou");
      out.push_back("no failure");
    } catch (const EDatabaseError& e) {
      out.push_back(e.what());
    }
    TADOQuery wrong;
    wrong.SetConnectionString(kJet + Path("backup.dba") + ";Jet OLEDB:Database Password=x" +
                              password);
    try {
      OpenQuery(wrong, "select * from shou");
      out.push_back("no failure");
    } catch (const EDatabaseError& e) {
      out.push_back(e.what());
    }
    TADOTable table;
    table.SetConnectionString(connection);
    table.SetTableName("missing");
    try {
      table.Open();
      out.push_back("no failure");
    } catch (const EDatabaseError& e) {
      out.push_back(e.what());
    }
    return out;
  };
  const std::vector<std::string> reference = messages("3967");
  for (const std::string& message : reference) EXPECT_NE(message, "no failure");
  for (const char* password : {"shou", "saddr", "nosuch", "missing", "password", "database", "x"}) {
    EXPECT_EQ(messages(password), reference) << password;
  }
}

TEST_F(AdoTest, ConnectionIsKeptUntilItChanges) {
  Make("a.dba", {"create table t (a int)"});
  Make("b.dba", {"create table t (a int)"});
  TADOQuery q;
  q.SetConnectionString(kJet + Path("a.dba"));
  Run(q, "insert into t values (1)");
  Run(q, "insert into t values (2)");
  q.SetConnectionString(kJet + Path("b.dba") + ";Jet OLEDB:Database Password=");
  Run(q, "insert into t values (3)");
  EXPECT_EQ(q.ExecSQL(), 1);  // the same statement again, same connection
  OpenQuery(q, "select a from t order by a");
  EXPECT_EQ(Column(q, "a"), (std::vector<std::string>{"3", "3"}));
  EXPECT_THROW(q.SetConnectionString(kJet + Path("a.dba")), EDatabaseError);
  q.Close();
  q.Close();  // closing a closed query does nothing
  EXPECT_FALSE(q.Active());
  auto a = Reopen("a.dba");
  EXPECT_EQ(a->Query("select a from t").rows.size(), 2u);
}

TEST_F(AdoTest, ExecSqlReportsRowsAffectedAndErrors) {
  Make("order.dba", {"create table t (a int)", "insert into t values (1)",
                     "insert into t values (1)", "insert into t values (2)"});
  TADOQuery q;
  q.SetConnectionString(kJet + Path("order.dba"));
  q.SQL.Add("update t set a = 5 where a = 1");
  EXPECT_EQ(q.ExecSQL(), 2);
  q.SQL.Clear();
  q.SQL.Add("delete from t where a = 9");
  EXPECT_EQ(q.ExecSQL(), 0);
  q.SQL.Clear();
  q.SQL.Add("alter table nosuch add column b int");
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
}

TEST_F(AdoTest, TextFormsOfValues) {
  Make("order.dba",
       {"create table t (k int, i int, f float, b bit, d datetime, s varchar(10), m memo)"});
  {
    auto db = Reopen("order.dba");
    db->Execute("insert into t values (1, 12, 3.5, true, :d, 'abc', 'long')",
                {{"d", engine::DateTime{2014, 12, 29, 0, 0, 0}}});
    db->Execute("insert into t values (2, -7, 12, false, :d, '', null)",
                {{"d", engine::DateTime{2017, 12, 21, 8, 5, 0}}});
    db->Execute("insert into t (k) values (3)");
  }
  query_.SetConnectionString(kJet + Path("order.dba"));
  OpenQuery(query_, "select * from t order by k");
  const std::vector<std::vector<std::string>> expected = {
      {"1", "12", "3.5", "True", "2014-12-29", "abc", "long"},
      {"2", "-7", "12", "False", "2017-12-21 08:05:00", "", ""},
      {"3", "", "", "False", "", "", ""},  // a yes/no column never holds Null
  };
  const char* fields[] = {"k", "i", "f", "b", "d", "s", "m"};
  size_t row = 0;
  for (query_.First(); !query_.Eof(); query_.Next(), ++row) {
    ASSERT_LT(row, expected.size());
    for (size_t c = 0; c < 7; ++c) {
      EXPECT_EQ(query_.FieldByName(fields[c]).AsString(), expected[row][c])
          << "row " << row << " field " << fields[c];
    }
  }
  EXPECT_EQ(row, expected.size());
  // Numbers read in plain decimal, so a postal code or count kept in a number column
  // copies into a text column as its digits.
  const std::pair<double, const char*> numbers[] = {
      {0.1, "0.1"},       {100000, "100000"},     {-250000, "-250000"},      {1e8, "100000000"},
      {0.0001, "0.0001"}, {123456.5, "123456.5"}, {1e14, "100000000000000"}, {0, "0"},
  };
  for (const auto& [number, text] : numbers) {
    EXPECT_EQ(FieldText(engine::Value{number}), text) << number;
  }
  EXPECT_EQ(FieldText(engine::Value{int64_t{-9000000000}}), "-9000000000");
}

TEST_F(AdoTest, CursorWalkAndFields) {
  MakeCodes(3);
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(query_.RecordCount(), 3);
  EXPECT_FALSE(query_.Eof());
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c1");  // positioned on the first row
  EXPECT_EQ(Column(query_, "代码"), (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(query_.FieldByName("N").FieldName(), "n");  // letter case does not matter
  EXPECT_TRUE(query_.HasField("ID"));
  EXPECT_FALSE(query_.HasField("nosuch"));
  try {
    query_.FieldByName("NoSuch");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NoSuch' not found");
  }
  query_.Last();
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c3");

  OpenQuery(query_, "select * from code where n > 100");
  EXPECT_EQ(query_.RecordCount(), 0);
  EXPECT_TRUE(query_.Eof());
  query_.Close();
  EXPECT_THROW(query_.RecordCount(), EDatabaseError);
}

// Locate compares as the engine's "=" does: the whole text without regard to letter case;
// Null matches only Null and the empty text only the empty text.
TEST_F(AdoTest, LocateMatchesWholeValueAsTheEngineCompares) {
  Make("order.dba", {"create table t (id autoincrement(1,1) primary key, k varchar(10))",
                     "insert into t (k) values ('abc')", "insert into t (k) values ('ABC')",
                     "insert into t (k) values ('abcd')", "insert into t (k) values (null)",
                     "insert into t (k) values ('')", "insert into t (k) values ('码A')"});
  query_.SetConnectionString(kJet + Path("order.dba"));
  OpenQuery(query_, "select * from t order by id");
  struct Case {
    engine::Value value;
    bool found;
    const char* id;  // current row afterwards
  };
  const Case cases[] = {
      {std::string("ABC"), true, "1"},  // the first of two equal rows
      {std::string("abcd"), true, "3"}, {std::string("Abc"), true, "1"},
      {std::string("ab"), false, "1"},  {std::string("abc "), false, "1"},
      {std::string(""), true, "5"},     {engine::Value{}, true, "4"},
      {std::string("码a"), true, "6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query_.Locate("K", c.value), c.found) << platform::FieldText(c.value);
    EXPECT_EQ(query_.FieldByName("id").AsString(), c.id) << platform::FieldText(c.value);
  }
  // A row whose key changes is found under its new key only.
  ASSERT_TRUE(query_.Locate("k", engine::Value{}));
  query_.Edit();
  query_.FieldByName("k").SetAsString("new");
  query_.Post();
  EXPECT_FALSE(query_.Locate("k", engine::Value{}));
  EXPECT_TRUE(query_.Locate("k", std::string("NEW")));
  EXPECT_EQ(query_.FieldByName("id").AsString(), "4");
  EXPECT_THROW(query_.Locate("nosuch", std::string("x")), EDatabaseError);
}

TEST_F(AdoTest, LocateSeesAppendEditAndDelete) {
  MakeCodes(5);
  EXPECT_TRUE(query_.Locate("代码", "c3"));  // builds the index
  EXPECT_FALSE(query_.Locate("代码", "new"));

  query_.Last();
  query_.Append();
  query_.FieldByName("代码").SetAsString("new");
  query_.Post();
  EXPECT_EQ(query_.RecordCount(), 6);
  ASSERT_TRUE(query_.Locate("代码", "new"));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "0");  // the default, read back

  ASSERT_TRUE(query_.Locate("代码", "c2"));
  query_.Delete();
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c3");  // the next row is current
  EXPECT_FALSE(query_.Locate("代码", "c2"));
  EXPECT_EQ(query_.RecordCount(), 5);

  ASSERT_TRUE(query_.Locate("代码", "c4"));
  query_.Edit();
  query_.FieldByName("代码").SetAsString("c44");
  query_.Post();
  EXPECT_FALSE(query_.Locate("代码", "c4"));
  EXPECT_TRUE(query_.Locate("代码", "c44"));

  // A second code equal to an earlier one is found after it.
  ASSERT_TRUE(query_.Locate("代码", "c1"));
  query_.Edit();
  query_.FieldByName("代码").SetAsString("c5");
  query_.Post();
  ASSERT_TRUE(query_.Locate("代码", "c5"));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "1");

  EXPECT_EQ(Column(query_, "代码"), (std::vector<std::string>{"c5", "c3", "c44", "c5", "new"}));
  auto db = Reopen("order.dba");
  EXPECT_EQ(db->Query("select 代码 from code where 代码='c2'").rows.size(), 0u);
  EXPECT_EQ(db->Query("select 代码 from code where 代码='new'").rows.size(), 1u);
  EXPECT_EQ(db->Query("select 代码 from code where 代码='c5'").rows.size(), 2u);
}

// A text sought in a date field is read as a date, as a comparison with a date column
// reads it: the process's formats, which change the field's text form, change nothing.
TEST_F(AdoTest, LocateOnDatesComparesDates) {
  MakeCodes(2);
  ASSERT_TRUE(query_.Locate("代码", std::string("c1")));
  query_.Edit();
  query_.FieldByName("更新日期").SetAsString("2014-12-29");
  // Moving the cursor saves the row in edit state.
  EXPECT_TRUE(query_.Locate("更新日期", std::string("2014-12-29")));
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c1");
  EXPECT_EQ(Reopen("order.dba")->Query("select * from code where 更新日期 is null").rows.size(),
            1u);

  ProcessFormats().date_separator = '/';
  ProcessFormats().short_date_format = "yyyy/M/d";
  EXPECT_EQ(query_.FieldByName("更新日期").AsString(), "2014/12/29");
  for (const char* text : {"2014-12-29", "2014/12/29", "2014-12-29 00:00:00"}) {
    EXPECT_TRUE(query_.Locate("更新日期", std::string(text))) << text;
  }
  EXPECT_FALSE(query_.Locate("更新日期", std::string("2014-12-28")));
  EXPECT_TRUE(query_.Locate("更新日期", engine::Value{}));
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c2");
}

// A cursor over a table holds its rows' keys and reads the rows as it reaches them, a run
// at a time: every row of a long result is there in order, an edit far from the rows read
// last is saved and shown, a row deleted meanwhile through another connection reads empty.
TEST_F(AdoTest, LongResultReadAsItIsReached) {
  MakeCodes(200);
  OpenQuery(query_, "select 代码, n from code order by n desc");
  int expected = 200;
  for (query_.First(); !query_.Eof(); query_.Next()) {
    ASSERT_EQ(query_.FieldByName("n").AsString(), std::to_string(expected)) << expected;
    --expected;
  }
  EXPECT_EQ(expected, 0);
  ASSERT_TRUE(query_.Locate("代码", std::string("c7")));
  query_.Edit();
  query_.FieldByName("n").SetAsString("7000");
  query_.Post();
  ASSERT_TRUE(query_.Locate("代码", std::string("c190")));
  ASSERT_TRUE(query_.Locate("代码", std::string("c7")));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "7000");
  Reopen("order.dba")->Execute("delete from code where 代码='c150'");
  ASSERT_TRUE(query_.Locate("代码", std::string("c151")));
  query_.Next();
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "");
  EXPECT_EQ(query_.RecordCount(), 200);
  query_.Last();
  query_.Append();
  query_.FieldByName("代码").SetAsString("c201");
  query_.Post();
  EXPECT_EQ(query_.RecordCount(), 201);
  EXPECT_TRUE(query_.Locate("代码", std::string("c201")));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "0");  // the default, as stored
}

// The index Locate builds reads one column of the rows as they are when it is built, for a
// cursor in the table's order and one in another order alike; a row deleted meanwhile by
// another connection is filed as the cursor shows it, under Null. A computed field is
// indexed from the rows it shows.
TEST_F(AdoTest, LocateIndexesTheRowsAsTheyAreNow) {
  MakeCodes(40);
  for (const char* select : {"select * from code", "select * from code order by n desc"}) {
    SCOPED_TRACE(select);
    OpenQuery(query_, select);
    Reopen("order.dba")->Execute("update code set 代码='x' + 代码 where n=3");
    Reopen("order.dba")->Execute("delete from code where n=40");
    EXPECT_FALSE(query_.Locate("代码", std::string("c3")));
    ASSERT_TRUE(query_.Locate("代码", std::string("xc3")));
    EXPECT_EQ(query_.FieldByName("n").AsString(), "3");
    ASSERT_TRUE(query_.Locate("代码", engine::Value{}));
    EXPECT_EQ(query_.FieldByName("n").AsString(), "");
    ASSERT_TRUE(query_.Locate("代码", std::string("C39")));
    EXPECT_EQ(query_.FieldByName("地区").AsString(), "d39");
    Run(query_, "update code set 代码='c3' where n=3");
    Run(query_, "insert into code (代码, 地区, n) values ('c40', 'd40', 40)");
  }
  OpenQuery(query_, "select 代码, n * 2 as twice from code");
  ASSERT_TRUE(query_.Locate("twice", engine::Value{int64_t{14}}));
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c7");
}

// Edit reads the row's values when a field is first read: the fields set before show the
// new values, the others the row as it is by then; the save writes only the fields set.
TEST_F(AdoTest, EditReadsTheRowWhenAFieldIsRead) {
  MakeCodes(3);
  ASSERT_TRUE(query_.Locate("代码", std::string("c2")));
  query_.Edit();
  query_.FieldByName("地区").SetAsString("east");
  Reopen("order.dba")->Execute("update code set n=20, 地区='west' where 代码='c2'");
  EXPECT_EQ(query_.FieldByName("n").AsString(), "20");
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "east");
  Reopen("order.dba")->Execute("update code set n=21 where 代码='c2'");
  query_.Post();
  EXPECT_EQ(query_.FieldByName("n").AsString(), "21");  // the row as the save left it
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "east");
  auto rows = Reopen("order.dba")->Query("select 地区, n from code where 代码='c2'");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], engine::Value{std::string("east")});
  EXPECT_EQ(rows.rows[0][1], engine::Value{int64_t{21}});
  // A save of no field keeps the row as it reads.
  ASSERT_TRUE(query_.Locate("代码", std::string("c3")));
  query_.Edit();
  query_.Post();
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "d3");
}

TEST_F(AdoTest, DeleteWalksToTheEnd) {
  MakeCodes(3);
  query_.Last();
  query_.Delete();
  EXPECT_TRUE(query_.Eof());
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "c2");
  query_.First();
  query_.Delete();
  query_.Delete();
  EXPECT_EQ(query_.RecordCount(), 0);
  EXPECT_TRUE(query_.Eof());
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "");
  EXPECT_THROW(query_.Delete(), EDatabaseError);
  EXPECT_EQ(Reopen("order.dba")->Query("select * from code").rows.size(), 0u);
}

TEST_F(AdoTest, EditAndAppendWriteThroughAtOnce) {
  MakeCodes(2);
  ASSERT_TRUE(query_.Locate("代码", "c2"));
  query_.Edit();
  query_.FieldByName("地区").SetAsString("east");
  query_.FieldByName("更新日期").SetAsString("2017-12-31");
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "east");  // the edit buffer
  query_.Post();
  EXPECT_EQ(query_.FieldByName("更新日期").AsString(), "2017-12-31");

  query_.Append();
  query_.FieldByName("代码").SetAsString("c9");
  query_.FieldByName("地区").SetAsString("");  // the empty text stays the empty text
  query_.FieldByName("n").SetAsString("42");
  query_.Post();
  EXPECT_FALSE(query_.FieldByName("id").AsString().empty());  // the counter, read back

  auto db = Reopen("order.dba");
  auto rows = db->Query("select 地区, 更新日期, n from code where 代码='c2'");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], engine::Value{std::string("east")});
  EXPECT_EQ(rows.rows[0][1], (engine::Value{engine::DateTime{2017, 12, 31, 0, 0, 0}}));
  EXPECT_EQ(rows.rows[0][2], engine::Value{int64_t{2}});  // unchanged field kept
  rows = db->Query("select 地区, n from code where 代码='c9'");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], engine::Value{std::string()});
  EXPECT_EQ(rows.rows[0][1], engine::Value{int64_t{42}});
}

// A result column renamed by "as" is still the table column it shows: a field written
// under the new name changes that column, also when the new name is another column's.
TEST_F(AdoTest, RenamedFieldsWriteTheColumnTheyShow) {
  MakeCodes(1);
  OpenQuery(query_, "select 地区 as 代码, 代码 as 地区, n as total from code");
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "d1");
  query_.Edit();
  query_.FieldByName("代码").SetAsString("west");
  query_.FieldByName("total").SetAsString("5");
  query_.Post();
  EXPECT_EQ(query_.FieldByName("代码").AsString(), "west");
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "c1");
  auto rows = Reopen("order.dba")->Query("select 代码, 地区, n from code");
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(rows.rows[0][0], engine::Value{std::string("c1")});
  EXPECT_EQ(rows.rows[0][1], engine::Value{std::string("west")});
  EXPECT_EQ(rows.rows[0][2], engine::Value{int64_t{5}});
}

TEST_F(AdoTest, SettingAFieldNeedsEditState) {
  MakeCodes(1);
  try {
    query_.FieldByName("地区").SetAsString("x");
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  OpenQuery(query_, "select count(*) as n from code");
  EXPECT_THROW(query_.Edit(), EDatabaseError);  // a computed result cannot be changed
}

// Appends a row whose 地区 is too long for varchar(5), so that the save fails.
class PostErrorTest : public AdoTest {
 protected:
  void AppendTooLong() {
    query_.Last();
    query_.Append();
    query_.FieldByName("代码").SetAsString("c9");
    query_.FieldByName("地区").SetAsString("far too long");
  }
  size_t StoredRows() { return Reopen("order.dba")->Query("select * from code").rows.size(); }
};

TEST_F(PostErrorTest, AbortIsSilentAndStoresNothing) {
  MakeCodes(2);
  int calls = 0;
  query_.OnPostError = [&](TADOQuery& q, const std::exception& error, TDataAction& action) {
    ++calls;
    EXPECT_EQ(&q, &query_);
    EXPECT_NE(std::string(error.what()), "");
    EXPECT_EQ(action, TDataAction::daFail);  // the proposed action
    action = TDataAction::daAbort;
  };
  AppendTooLong();
  EXPECT_THROW(query_.Post(), EAbort);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StoredRows(), 2u);
  EXPECT_EQ(query_.RecordCount(), 2);
  EXPECT_FALSE(query_.Locate("代码", "c9"));
  EXPECT_THROW(query_.FieldByName("代码").SetAsString("x"), EDatabaseError);  // browse state

  // A failed edit leaves the stored row and the cursor's row as they were.
  ASSERT_TRUE(query_.Locate("代码", "c1"));
  query_.Edit();
  query_.FieldByName("地区").SetAsString("far too long");
  EXPECT_THROW(query_.Post(), EAbort);
  EXPECT_EQ(query_.FieldByName("地区").AsString(), "d1");
  EXPECT_TRUE(query_.Locate("地区", "d1"));
}

TEST_F(PostErrorTest, FailAndRetryRaiseTheError) {
  MakeCodes(1);
  struct Case {
    bool handler;
    TDataAction answer;
    int expected_calls;
  };
  const Case cases[] = {
      {false, TDataAction::daFail, 0},
      {true, TDataAction::daFail, 1},
      {true, TDataAction::daRetry, 4},  // retried a few times, then given up
  };
  for (const Case& c : cases) {
    int calls = 0;
    query_.OnPostError = nullptr;
    if (c.handler) {
      query_.OnPostError = [&](TADOQuery&, const std::exception&, TDataAction& action) {
        ++calls;
        action = c.answer;
      };
    }
    AppendTooLong();
    EXPECT_THROW(query_.Post(), EDatabaseError);
    EXPECT_EQ(calls, c.expected_calls);
    EXPECT_EQ(StoredRows(), 1u);
    EXPECT_EQ(query_.RecordCount(), 1);
  }
}

TEST_F(PostErrorTest, RetrySucceedsWhenTheCauseIsGone) {
  MakeCodes(1);
  query_.OnPostError = [&](TADOQuery& q, const std::exception&, TDataAction& action) {
    q.FieldByName("地区").SetAsString("ok");
    action = TDataAction::daRetry;
  };
  AppendTooLong();
  query_.Post();
  EXPECT_TRUE(query_.Locate("地区", "ok"));
  EXPECT_EQ(StoredRows(), 2u);
}

TEST_F(AdoTest, Parameters) {
  Make("backup.dba",
       {"create table shou (k varchar(10), d datetime)", "insert into shou values ('a', null)"},
       "3967");
  {
    auto db = Reopen("backup.dba", "3967");
    db->Execute("insert into shou values ('old', :d)", {{"d", engine::DateTime{2009, 5, 1}}});
    db->Execute("insert into shou values ('new', :d)", {{"d", engine::DateTime{2011, 5, 1}}});
  }
  TADOQuery q;
  q.SetConnectionString(kJet + Path("backup.dba") + ";Jet OLEDB:Database Password=3967");
  q.SQL.Add("delete from shou where d < :star and k <> 'x:y'");
  q.SetParameter("STAR", StrToDateTime("2010-01-01 00:00:00"));
  q.SetParameter("y", std::string("ignored"));  // not a parameter of the text
  EXPECT_EQ(q.ExecSQL(), 1);

  // A new text starts with fresh parameters: :star is now unset, that is Null.
  q.SQL.Clear();
  q.SQL.Add("select k from shou where k = :key or d = :star");
  q.SetParameter("key", std::string("new"));
  q.Open();
  EXPECT_EQ(Column(q, "k"), (std::vector<std::string>{"new"}));
}

// A cursor over a table without a counter: the last row deleted and a row appended, which
// takes the deleted row's rowid, reads as appended on a walk; after another connection
// changes a column's type (the table is copied anew), the cursor still shows its rows and
// Locate finds them.
TEST_F(AdoTest, CursorKeepsItsRowsWhenARowidIsTakenAgainOrTheTableIsRebuilt) {
  Make("order.dba", {"create table t (k varchar(10), n int)", "insert into t values ('a', 1)",
                     "insert into t values ('b', 2)", "insert into t values ('c', 3)",
                     "insert into t values ('d', 4)", "delete from t where n=1"});
  query_.SetConnectionString(kJet + Path("order.dba"));
  OpenQuery(query_, "select * from t");
  query_.Last();
  query_.Delete();
  query_.Append();
  query_.FieldByName("k").SetAsString("e");
  query_.FieldByName("n").SetAsString("5");
  query_.Post();
  EXPECT_EQ(Column(query_, "k"), (std::vector<std::string>{"b", "c", "e"}));
  EXPECT_EQ(Column(query_, "n"), (std::vector<std::string>{"2", "3", "5"}));

  Reopen("order.dba")->Execute("alter table t alter column n varchar(5)");
  EXPECT_EQ(Column(query_, "k"), (std::vector<std::string>{"b", "c", "e"}));
  ASSERT_TRUE(query_.Locate("k", std::string("c")));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "3");
  ASSERT_TRUE(query_.Locate("k", std::string("E")));
  EXPECT_EQ(query_.FieldByName("n").AsString(), "5");
}

// The components read a statement's parameters as the engine does: a name with a '$' is
// one parameter, and text in quotes, brackets or a #date# names none.
TEST_F(AdoTest, ParametersAreTheStatementsOwn) {
  Make("order.dba", {"create table t (k varchar(10), [a:b] int)", "insert into t values ('x', 1)",
                     "insert into t values (':k', 2)"});
  TADOQuery q;
  q.SetConnectionString(kJet + Path("order.dba"));
  q.SQL.Add("select [a:b] from t where k = :k$1 or k = ':k' or #2010-01-01# = :k$1");
  q.SetParameter("K$1", std::string("x"));
  q.Open();
  EXPECT_EQ(Column(q, "a:b"), (std::vector<std::string>{"1", "2"}));
}

// Locate finds a value exactly when the engine's "=" finds it in that column: for texts
// with a NUL byte, of other lengths or letter case, and texts sought in number columns.
TEST_F(AdoTest, LocateFindsWhatTheStatementFinds) {
  Make("order.dba", {"create table t (k varchar(10), n int)"});
  const std::vector<std::string> stored = {"ab", std::string("ab\0x", 4), std::string("AB\0", 3),
                                           "7", ""};
  {
    auto db = Reopen("order.dba");
    int64_t n = 0;
    for (const std::string& k : stored) {
      db->Execute("insert into t (k, n) values (:k, :n)", {{"k", k}, {"n", ++n}});
    }
  }
  query_.SetConnectionString(kJet + Path("order.dba"));
  OpenQuery(query_, "select * from t");
  auto db = Reopen("order.dba");
  for (const std::string& field : {std::string("k"), std::string("n")}) {
    for (const std::string& probe :
         {std::string("AB"), std::string("ab\0y", 4), std::string("ab\0", 3),
          std::string("ab\0xy", 5), std::string("7"), std::string(" 3"), std::string("")}) {
      SCOPED_TRACE(field + ": " + std::to_string(probe.size()) + " bytes " + probe);
      const auto found =
          db->Query("select count(*) from t where " + field + " = :v", {{"v", probe}});
      EXPECT_EQ(query_.Locate(field, probe), found.rows[0][0] != engine::Value{int64_t{0}});
    }
  }
}

TEST_F(AdoTest, TableComponent) {
  Make("order.dba", {"create table shou (id int, saddr varchar(50))"});
  TADOTable table;
  table.SetConnectionString(kJet + Path("order.dba"));
  table.SetTableName("shou");
  table.Open();
  EXPECT_TRUE(table.Active());
  EXPECT_TRUE(table.FindField("SADDR"));
  EXPECT_FALSE(table.FindField("saddr2"));
  EXPECT_THROW(table.SetConnectionString(kJet + Path("x.dba")), EDatabaseError);
  table.Close();
  EXPECT_FALSE(table.FindField("saddr"));

  table.SetTableName("nosuch");
  EXPECT_THROW(table.Open(), EDatabaseError);
  EXPECT_FALSE(table.Active());
  table.SetConnectionString(kJet + Path("missing.dba"));
  table.SetTableName("shou");
  EXPECT_THROW(table.Open(), EDatabaseError);
}

}  // namespace
}  // namespace platform
