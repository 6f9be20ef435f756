// Database files: opening and creating, passwords, files that are missing, not databases
// or locked, other files named by "in '<file>'", and several connections to one file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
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

// Gives each test its own temporary directory through TempDirTest; InFileTest below builds on it.
class FilesTest : public engine_test::TempDirTest {};

TEST_F(FilesTest, PasswordIsCheckedAndNeverStored) {
  const std::string password = "Pa55-secret-3967";
  {
    // The inner block ends this connection before the opens below, so they open a file that no
    // connection holds.
    auto db = MakeDb(Path("backup.dba"), {"CREATE TABLE t (a varchar(10))"}, password);
    db->Execute("insert into t values ('x')");
  }
  EXPECT_THROW(Database::Open(Path("backup.dba"), ""), Error);
  EXPECT_THROW(Database::Open(Path("backup.dba"), "wrong"), Error);
  // The right password with one more character must fail too, so a prefix of the stored password
  // does not unlock the file.
  EXPECT_THROW(Database::Open(Path("backup.dba"), password + "x"), Error);
  auto db = Database::Open(Path("backup.dba"), password);
  EXPECT_EQ(Rows(*db, "select a from t"), Lines{"x"});
  db.reset();
  // After db.reset() the connection is closed; neither the file nor its "-wal" companion may hold
  // the password's text. A missing "-wal" reads as an empty string and passes.
  for (const char* suffix : {"", "-wal"}) {
    const std::string bytes = ReadFile(Path("backup.dba") + suffix);
    EXPECT_EQ(bytes.find(password), std::string::npos) << suffix;
  }
  // A file without a password opens with the empty one.
  MakeDb(Path("order.dba"), {"CREATE TABLE t (a int)"});
  // MakeDb's connection is discarded at once, so order.dba is already closed when it is opened
  // here.
  EXPECT_NO_THROW(Database::Open(Path("order.dba"), ""));
}

TEST_F(FilesTest, UnusableFilesFailAndStayUntouched) {
  // A failed open of a missing file must not create the file.
  EXPECT_THROW(Database::Open(Path("missing.dba"), ""), Error);
  EXPECT_FALSE(std::filesystem::exists(Path("missing.dba")));

  // sizeof minus one drops only the terminating NUL; the NULs inside the literal stay part of the
  // content.
  static constexpr char kJet[] = "\0\1\0\0Standard Jet DB\0 this is not an SQLite file";
  const std::string garbage(kJet, sizeof kJet - 1);
  const std::string empty;
  // The right first bytes, then nothing an SQLite file could hold.
  const std::string damaged = std::string("SQLite format 3", 16) + std::string(4000, '\x7f');
  // Each content is written and then opened. The open must fail, leave the bytes exactly as
  // written and make no "-wal" file.
  for (const std::string* content : {&garbage, &empty, &damaged}) {
    {
      std::ofstream out(Path("bad.dba"), std::ios::binary);
      out << *content;
    }
    EXPECT_THROW(Database::Open(Path("bad.dba"), ""), Error);
    EXPECT_EQ(ReadFile(Path("bad.dba")), *content);
    EXPECT_FALSE(std::filesystem::exists(Path("bad.dba-wal")));
  }
  // Create refuses a file that already exists. The loop wrote damaged last, so that is what must
  // still be there.
  EXPECT_THROW(Database::Create(Path("bad.dba"), ""), Error);  // exists
  EXPECT_EQ(ReadFile(Path("bad.dba")), damaged);
}

TEST_F(FilesTest, FileLockedByAnotherHolderFailsToOpen) {
  MakeDb(Path("order.dba"), {"CREATE TABLE t (a int)", "insert into t values (1)"});
  const std::string before = ReadFile(Path("order.dba"));
  // Another holder takes the file for itself, as a program that opened it exclusively.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(Path("order.dba").c_str(), &holder), SQLITE_OK);
  // With exclusive locking mode and an open exclusive transaction, the holder keeps the file
  // locked until the rollback below.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_THROW(Database::Open(Path("order.dba"), ""), Error);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // The refused open wrote nothing; once the holder lets go, the same file opens and reads
  // normally.
  EXPECT_EQ(ReadFile(Path("order.dba")), before);
  auto db = Database::Open(Path("order.dba"), "");
  EXPECT_EQ(Rows(*db, "select a from t"), Lines{"1"});
}

TEST_F(FilesTest, FileMadeByPlainSqliteOpens) {
  // DELETE journal mode gives a file with no "-wal" companion. Column b is a BLOB that holds the
  // text 'y', which reads back as y.
  ASSERT_EQ(ExecWithSqlite(Path("plain.db"),
                           "PRAGMA journal_mode=DELETE; CREATE TABLE t (a varchar(5), b BLOB); "
                           "INSERT INTO t VALUES ('x', 'y');"),
            SQLITE_OK);
  auto db = Database::Open(Path("plain.db"), "");
  EXPECT_EQ(Rows(*db, "select a, b from t"), Lines{"x|y"});
  // Execute returns the number of rows changed: the one row here.
  EXPECT_EQ(db->Execute("update t set a='z'"), 1);
}

TEST_F(FilesTest, ConnectionsToOneFileSeeEachOthersWrites) {
  auto a = MakeDb(Path("order.dba"), {"CREATE TABLE t (a int)"});
  auto b = Database::Open(Path("order.dba"), "");
  a->Execute("insert into t values (1)");
  EXPECT_EQ(Rows(*b, "select a from t"), Lines{"1"});
  // The result's rows are already held in snapshot, so the writes and the column change below
  // leave it at one row.
  const auto snapshot = b->Query("select a from t");  // holds no read open
  b->Execute("insert into t values (2)");
  a->Execute("alter table t add column c varchar(5)");
  // Connection b sees the column that a added, Null in both rows, without reopening.
  EXPECT_EQ(Rows(*b, "select * from t order by a"), (Lines{"1|<null>", "2|<null>"}));
  EXPECT_EQ(snapshot.rows.size(), 1u);
}

// Two databases in a directory whose name holds a quote; statements name them through quoted_.
class InFileTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    // A directory name with a quote, written doubled inside the statement's text.
    std::filesystem::create_directories(dir_ / "it's");
    app_dir_ = (dir_ / "it's").string() + "/";
    // Doubling the quote is how an SQL string literal holds one, so the path inside '...' names
    // app_dir_.
    quoted_ = (dir_ / "it''s").string() + "/";
    // The two files declare report's columns in different orders, so a copy by position would put
    // values in the wrong columns. order_ stays open; report.dbn is closed at once.
    order_ = MakeDb(app_dir_ + "order.dba",
                    {"CREATE TABLE report (id varchar(10) primary key, name varchar(10), sort int)",
                     "insert into report values ('a', 'mine', 1)"});
    MakeDb(
        app_dir_ + "report.dbn",
        {"CREATE TABLE report (sort int, name varchar(10), id varchar(10) primary key)",
         "insert into report values (5, 'theirs', 'b')",
         "insert into report values (6, 'again', 'a')",
         "CREATE TABLE wide (id varchar(10), name varchar(10), extra int)",
         "insert into wide values ('w', 'x', 1)", "CREATE TABLE narrow (id varchar(10))",
         "insert into narrow values ('n')", "CREATE TABLE long (id varchar(10), name varchar(50))",
         "insert into long values ('l', 'a name longer than ten')"});
  }
  std::string app_dir_, quoted_;
  std::unique_ptr<Database> order_;
};

TEST_F(InFileTest, InsertFromAnotherFileMapsColumnsByName) {
  // Row b has sort 5, name theirs, id b in the source and lands as b|theirs|5, matched by column
  // name.
  EXPECT_EQ(order_->Execute("insert into report select * from report in '" + quoted_ +
                            "report.dbn' where id ='b'"),
            1);
  EXPECT_EQ(Rows(*order_, "select id, name, sort from report order by id"),
            (Lines{"a|mine|1", "b|theirs|5"}));
  // A duplicate key fails; no matching row inserts nothing.
  EXPECT_THROW(order_->Execute("insert into report select * from report in '" + quoted_ +
                               "report.dbn' where id ='a'"),
               Error);
  EXPECT_EQ(order_->Execute("insert into report select * from report in '" + quoted_ +
                            "report.dbn' where id ='zz'"),
            0);
  // Target columns the source lacks take their defaults; a source column the target lacks
  // is an error even when no row would be copied; a value too long fails.
  EXPECT_EQ(
      order_->Execute("insert into report select * from narrow in '" + quoted_ + "report.dbn'"), 1);
  // narrow has only id, so name and sort of the new row n are Null.
  EXPECT_EQ(Rows(*order_, "select name, sort from report where id='n'"), Lines{"<null>|<null>"});
  EXPECT_THROW(order_->Execute("insert into report select * from wide in '" + quoted_ +
                               "report.dbn' where id='none'"),
               Error);
  // 'a name longer than ten' has 22 characters and does not fit name's varchar(10).
  EXPECT_THROW(
      order_->Execute("insert into report select * from long in '" + quoted_ + "report.dbn'"),
      Error);
  // Three rows: a, b and n; the failed statements added nothing.
  EXPECT_EQ(Rows(*order_, "select count(*) from report"), Lines{"3"});
  // A select may read another file too.
  EXPECT_EQ(Rows(*order_, "select id from report in '" + quoted_ + "report.dbn' where sort=6"),
            Lines{"a"});
}

TEST_F(InFileTest, InsertIntoAnotherFile) {
  // The connection here is the protected backup file, and the target order.dba has no password.
  auto backup = MakeDb(
      app_dir_ + "backup.dba",
      {"CREATE TABLE report (name varchar(10), id varchar(10), sort int)",
       "insert into report values ('old', 'c', 9)", "insert into report values ('older', 'a', 9)"},
      "3967");
  EXPECT_EQ(backup->Execute("insert into report in '" + quoted_ +
                            "order.dba' select * from report where id='c'"),
            1);
  EXPECT_EQ(Rows(*order_, "select id, name, sort from report order by id"),
            (Lines{"a|mine|1", "c|old|9"}));
  // id 'a' already exists in order.dba, so the primary key refuses the copy and the count stays 2.
  EXPECT_THROW(backup->Execute("insert into report in '" + quoted_ +
                               "order.dba' select * from report where id='a'"),
               Error);
  EXPECT_EQ(Rows(*order_, "select count(*) from report"), Lines{"2"});
}

TEST_F(InFileTest, MissingOrProtectedFilesFail) {
  MakeDb(app_dir_ + "backup.dba",
         {"CREATE TABLE report (id varchar(10) primary key, name varchar(10), sort int)",
          "insert into report values ('p', 'secret', 1)"},
         "3967");
  // The statement's text carries no password, and reading the protected file through "in" fails.
  EXPECT_THROW(order_->Execute("insert into report select * from report in '" + quoted_ +
                               "backup.dba' where id='p'"),
               Error);
  EXPECT_THROW(order_->Execute("insert into report select * from report in '" + quoted_ +
                               "nosuch.dbn' where id='p'"),
               Error);
  // A missing file named as source or as target is not created by the failure.
  EXPECT_FALSE(std::filesystem::exists(app_dir_ + "nosuch.dbn"));
  EXPECT_THROW(
      order_->Execute("insert into report in '" + quoted_ + "nosuch.dba' select * from report"),
      Error);
  EXPECT_FALSE(std::filesystem::exists(app_dir_ + "nosuch.dba"));
  EXPECT_EQ(Rows(*order_, "select id from report"), Lines{"a"});
  // Each failure let the other file go: the next statement can name another one.
  EXPECT_EQ(order_->Execute("insert into report select * from report in '" + quoted_ +
                            "report.dbn' where id ='b'"),
            1);
}

// A caller's confinement decides which files the engine opens: the connected file, and a
// file a statement names as its source or its target. A refused file is one that cannot be
// opened, and is left as it was.
TEST_F(FilesTest, RefusedFilesAreNotOpened) {
  // Two identical files, so the only difference between them is what the confinement decides.
  for (const char* name : {"kept.dba", "refused.dba"}) {
    MakeDb(Path(name), {"CREATE TABLE t (a int)", "insert into t values (1)"});
  }
  const std::string refused = ReadFile(Path("refused.dba"));
  std::vector<std::string> asked;
  // The confinement records every path it is asked about and refuses only refused.dba.
  const engine::FileConfinement confinement = [&](const std::string& path) {
    asked.push_back(path);
    return path != Path("refused.dba");
  };
  EXPECT_THROW(Database::Open(Path("refused.dba"), "", confinement), Error);
  auto db = Database::Open(Path("kept.dba"), "", confinement);
  // The refused file fails both as a statement's source and, below, as its target.
  EXPECT_THROW(db->Execute("insert into t select * from t in '" + Path("refused.dba") + "'"),
               Error);
  EXPECT_THROW(db->Execute("insert into t in '" + Path("refused.dba") + "' select * from t"),
               Error);
  EXPECT_EQ(Rows(*db, "select count(*) from t"), Lines{"1"});
  db.reset();
  EXPECT_EQ(ReadFile(Path("refused.dba")), refused);
  // No "-wal" file appeared, so the refused file was never opened, not even to read.
  EXPECT_FALSE(std::filesystem::exists(Path("refused.dba-wal")));
  // Four questions in order: the refused open, the kept open, the source, then the target. The
  // connected file is asked once, at its open.
  EXPECT_EQ(asked, (Lines{Path("refused.dba"), Path("kept.dba"), Path("refused.dba"),
                          Path("refused.dba")}));
}

}  // namespace
