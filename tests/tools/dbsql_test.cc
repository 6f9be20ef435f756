// The dbsql program, run as built: creating a database, statements from the arguments and
// from standard input, the null text, the table and column lists, CSV output and the
// failure rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// status stays -1 when the shell did not exit normally, for example when it was killed by a
// signal.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class DbsqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VANDREL_BIN_DIR");
    // GTEST_SKIP in SetUp skips the test body, so a build without the tool reports skipped tests
    // instead of failures.
    if (bin == nullptr) GTEST_SKIP() << "VANDREL_BIN_DIR is not set";
    program_ = std::string(bin) + "/dbsql";
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "dbsql is not built";
    // Each test gets a fresh directory in which t.dba does not exist yet, so its first call must
    // pass --create.
    dir_ = std::make_unique<TempDir>("vandrel_dbsql_");
    db_ = dir_->File("t.dba");
  }

  // Each quote becomes close-quote, escaped quote, reopen: it's becomes 'it'\''s'. Nothing inside
  // single quotes is expanded by the shell.
  static std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') {
        out += "'\\''";
      } else {
        out += c;
      }
    }
    return out + "'";
  }

  // Runs dbsql with the arguments (each quoted for the shell) and `input` on stdin.
  Result Dbsql(const std::vector<std::string>& args, const std::string& input = "") {
    // stdin is always redirected, even with empty input, so dbsql never reads the terminal; each
    // call overwrites the in, out and err files of the previous one.
    WriteFile(dir_->File("in"), input);
    std::string command = Quote(program_);
    for (const auto& a : args) command += " " + Quote(a);
    command += " <" + Quote(dir_->File("in")) + " >" + Quote(dir_->File("out")) + " 2>" +
               Quote(dir_->File("err"));
    // std::system returns a wait status, which the WIF macros decode.
    int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(dir_->File("out"));
    r.err = ReadFile(dir_->File("err"));
    return r;
  }

  std::string program_;
  std::unique_ptr<TempDir> dir_;
  std::string db_;
};

TEST_F(DbsqlTest, CreateAndQueryFromArguments) {
  // The second insert leaves n out, so n is null, and with the default null text it prints as an
  // empty field between the two tabs.
  Result r = Dbsql({"--create", db_, "create table t (k varchar(10), n int, d datetime)",
                    "insert into t values ('a', 1, '2014-12-29')",
                    "insert into t (k, d) values ('b', '2017-12-21 08:05:00')",
                    "select k, n, d from t order by k"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k\tn\td\na\t1\t2014-12-29\nb\t\t2017-12-21 08:05:00\n");
  EXPECT_EQ(r.err, "");

  // Upper-case keywords work too, and --null replaces the empty field with the given text.
  r = Dbsql({"--null", "NULL", db_, "SELECT n FROM t where k = 'b'"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "n\nNULL\n");

  // --create on an existing file exits with status 1.
  r = Dbsql({"--create", db_});  // the file exists already
  EXPECT_EQ(r.status, 1);
  // rfind at position 0 checks that the message begins with the "dbsql: " prefix.
  EXPECT_EQ(r.err.rfind("dbsql: ", 0), 0u) << r.err;
}

TEST_F(DbsqlTest, StatementsFromStandardInput) {
  // Blank lines, lines of spaces and "--" comment lines are skipped, and a CRLF line end is
  // accepted; each remaining line is one statement.
  Result r = Dbsql({"--create", db_},
                   "create table t (k varchar(10))\n\n-- a comment\n"
                   "insert into t values ('x')\r\n  \nselect k from t\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k\nx\n");
}

TEST_F(DbsqlTest, ColumnsOfATable) {
  // The table is named "T" but created as t, so the column lookup is expected to ignore case; the
  // autoincrement column is reported as counter.
  Result r = Dbsql({"--create", "--columns", "T", db_,
                    "create table t (id autoincrement(1,1) primary key, k varchar(20), b bit)"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "id\tcounter\nk\tvarchar(20)\nb\tbit\n");
  r = Dbsql({"--columns", "nosuch", db_});
  EXPECT_EQ(r.status, 1);
}

TEST_F(DbsqlTest, FirstFailureStopsTheRest) {
  ASSERT_EQ(Dbsql({"--create", db_, "create table t (k varchar(10))"}).status, 0);
  // The first insert stays in the file, and the third is never run after the second fails; this is
  // why the final select shows 1 and 4 but not 3 or 5.
  Result r = Dbsql({db_, "insert into t values ('1')", "insert into nosuch values (1)",
                    "insert into t values ('3')"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("dbsql: ", 0), 0u) << r.err;
  r = Dbsql({db_}, "insert into t values ('4')\nbad statement here\ninsert into t values ('5')\n");
  EXPECT_EQ(r.status, 1);
  r = Dbsql({db_, "select k from t order by k"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "k\n1\n4\n");
}

TEST_F(DbsqlTest, PasswordIsNeverEchoed) {
  ASSERT_EQ(Dbsql({"--create", "--password", "s3cretpw", db_, "create table t (a int)"}).status, 0);
  Result r = Dbsql({"--password", "s3cretpw", db_, "select a from t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a\n");
  r = Dbsql({db_, "select a from t"});  // no password
  EXPECT_EQ(r.status, 1);
  // "s3cretpw" is used as an unknown column name, so an error message that quoted the statement
  // would contain it; in both cases the password must not appear in stderr.
  r = Dbsql({"--password", "wrongpw1", db_, "select s3cretpw from t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("wrongpw1"), std::string::npos) << r.err;
  r = Dbsql({"--password", "s3cretpw", db_, "select s3cretpw from t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("s3cretpw"), std::string::npos) << r.err;
}

TEST_F(DbsqlTest, TablesOfAFile) {
  Result r = Dbsql({"--create", "--tables", db_, "create table shou (k varchar(10))",
                    "create table Area (k varchar(10))", "create table bao (k varchar(10))"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Area\nbao\nshou\n");

  // A protected file lists its tables without the password's own record.
  const std::string locked = dir_->File("p.dba");
  ASSERT_EQ(Dbsql({"--create", "--password", "pw", locked, "create table t (a int)"}).status, 0);
  r = Dbsql({"--password", "pw", "--tables", locked});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "t\n");

  // With --tables alone nothing is read from standard input.
  r = Dbsql({"--tables", db_}, "drop table bao\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Area\nbao\nshou\n");
}

TEST_F(DbsqlTest, CsvQuotesWhatWouldBreakAField) {
  ASSERT_EQ(Dbsql({"--create", db_, "create table t (n int, k memo)"}).status, 0);
  struct Case {
    const char* stored;  // a text literal, or null for a null
    const char* field;   // as printed
  };
  // A field is quoted when it holds a comma, a quote, LF or CR, and inner quotes are doubled;
  // outer spaces, non-ASCII text and a null (an empty field) stay unquoted.
  const Case cases[] = {
      {"'plain'", "plain"},
      {"''", ""},
      {"'a,b'", "\"a,b\""},
      {"'say \"hi\"'", "\"say \"\"hi\"\"\""},
      {"'two\nlines'", "\"two\nlines\""},
      {"'cr\r'", "\"cr\r\""},
      {"' spaced '", " spaced "},
      {"'单号'", "单号"},
      {nullptr, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string value = cases[i].stored ? cases[i].stored : "null";
    ASSERT_EQ(Dbsql({db_, "insert into t (n, k) values (" + std::to_string(i) + ", " + value + ")"})
                  .status,
              0)
        << value;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored ? cases[i].stored : "null");
    Result r = Dbsql({"--csv", db_, "select k, n from t where n = " + std::to_string(i)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every CSV record, including the header, ends in CRLF.
    EXPECT_EQ(r.out, "k,n\r\n" + std::string(cases[i].field) + "," + std::to_string(i) + "\r\n");
  }

  // The null text stands unquoted, and a column name is quoted like a field.
  Result r =
      Dbsql({"--csv", "--null", "NULL", db_,
             "select k as [a,b], n from t where n = " + std::to_string(std::size(cases) - 1)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"a,b\",n\r\nNULL,8\r\n");
}

// The ways that keep the password off the command line: a password file (its first line,
// blanks kept) and DBSQL_PASSWORD, which dbsql takes out of its environment.
TEST_F(DbsqlTest, PasswordFromAFileOrTheEnvironment) {
  // Leading and trailing blanks, a semicolon and both quote kinds check that the password reaches
  // dbsql unchanged by the file, the environment or the command line.
  const std::string password = " s3cret pw;'\" ";
  // The first line ends in CRLF; the last call passes the same password without a CR and succeeds,
  // so the line end is not taken as part of the password.
  std::ofstream(dir_->File("pw")) << password << "\r\n"
                              << "second line\n";
  ASSERT_EQ(
      Dbsql({"--create", "--password-file", dir_->File("pw"), db_, "create table t (a int)"}).status,
      0);
  Result r = Dbsql({db_, "select a from t"});  // no password
  EXPECT_EQ(r.status, 1);
  r = Dbsql({"--password-file", dir_->File("pw"), db_, "select a from t"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The child started by std::system inherits this environment.
  setenv("DBSQL_PASSWORD", password.c_str(), 1);
  r = Dbsql({db_, "insert into t values (1)"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A wrong password from the variable fails like any other.
  setenv("DBSQL_PASSWORD", "wrong", 1);
  r = Dbsql({db_, "select a from t"});
  EXPECT_EQ(r.status, 1);
  // Unset here so that later calls, and later tests in this process, do not inherit it.
  unsetenv("DBSQL_PASSWORD");
  r = Dbsql({"--password-file", dir_->File("missing"), db_, "select a from t"});
  // A password file that cannot be read exits with status 2, apart from the status 1 of a failing
  // statement.
  EXPECT_EQ(r.status, 2);
  r = Dbsql({"--password", password, db_, "select a from t"});
  // The row comes from the insert made with the password from the environment.
  EXPECT_EQ(r.out, "a\n1\n");
}

}  // namespace
