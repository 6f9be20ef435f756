// The kinds of the engine's failures, which callers act on instead of reading messages,
// and the messages of a failed open, which people read and which the kinds leave as they
// were: a password failure names the database itself, every other failure of the open is
// wrapped in "cannot open database file '<path>': ".
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/error.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::Error;
using engine::ErrorKind;
using engine_test::ExecWithSqlite;
using engine_test::MakeDb;

class ErrorsTest : public engine_test::TempDirTest {};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ErrorsTest, AFailedOpenSaysWhatKindOfFailureItIs) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;  // lays out the file at path
    const char* password;
    ErrorKind kind;
    std::string message;  // a "%" stands for the path
  };
  const std::vector<Case> cases = {
      {"a missing file", [](const std::string&) {}, "", ErrorKind::kCannotOpen,
       "database file '%' does not exist"},
      {"a text file", [](const std::string& p) { WriteFile(p, "[news]\r\nitem=1\r\n"); }, "",
       ErrorKind::kCannotOpen, "'%' is not a database file"},
      {"a damaged file",
       [](const std::string& p) {
         WriteFile(p, std::string("SQLite format 3", 16) + std::string(4080, '\xff'));
       },
       "", ErrorKind::kDamaged, "cannot open database file '%': file is not a database"},
      {"no password for a protected file", [](const std::string& p) { MakeDb(p, {}, "3967"); }, "",
       ErrorKind::kPassword, "the database is protected by a password"},
      {"a wrong password", [](const std::string& p) { MakeDb(p, {}, "3967"); }, "3968",
       ErrorKind::kPassword, "wrong password for the database"},
      {"a damaged password record",
       [](const std::string& p) {
         MakeDb(p, {}, "3967");
         ASSERT_EQ(ExecWithSqlite(p, "DELETE FROM vandrel_password"), SQLITE_OK);
       },
       "3967", ErrorKind::kPassword, "the database's password record is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(std::string("open_") + std::to_string(&c - cases.data()));
    c.make(path);
    std::string message = c.message;
    if (const size_t at = message.find('%'); at != std::string::npos) message.replace(at, 1, path);
    try {
      Database::Open(path, c.password);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.what(), message);
    }
  }
}

// The kind of a failed statement: its text or a value it cannot store, a rule of the table,
// another connection's lock; a message that wraps another failure keeps its kind.
TEST_F(ErrorsTest, AFailedStatementSaysWhatKindOfFailureItIs) {
  const std::string path = Path("t.dba");
  auto db = MakeDb(path, {"create table t (a int, s varchar(3))", "insert into t values (1, 'x')",
                          "insert into t values (1, 'y')", "create table u (k int primary key)",
                          "insert into u values (1)"});
  struct Case {
    std::string statement;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"select a frm t", ErrorKind::kStatement},
      {"insert into nosuch values (1)", ErrorKind::kStatement},
      {"insert into t (s) values ('abcd')", ErrorKind::kStatement},
      {"update t set s = s + 'abc'", ErrorKind::kStatement},
      {"create unique index ua on t (a)", ErrorKind::kConstraint},
      {"create table u (k int)", ErrorKind::kStatement},
      {"insert into u select a from t", ErrorKind::kConstraint},
      {"insert into t in '" + Path("missing.dba") + "' select * from t", ErrorKind::kCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    try {
      db->Execute(c.statement);
      ADD_FAILURE() << "ran";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }

  // Another connection holds the file's write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    db->Execute("update t set a = 2");
    ADD_FAILURE() << "updated under another connection's lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kLocked) << e.what();
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

}  // namespace
