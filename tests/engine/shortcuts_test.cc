// The engine's shortcuts against its general path: a copy by "select *" against the copy
// that names its columns, the lookup that serves repeated equality deletes against the
// delete that SQLite runs, and keyset reads against the rows as they are. Each shortcut
// must give the general path's answer and leave the file in the same state, also for
// values another program stored (a Null or 1 in a yes/no column, a fraction in a
// whole-number column, a BLOB, a text with a NUL byte), after another connection commits
// and after a table is rebuilt.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/database.h"
#include "engine/functions.h"
#include "engine/jet_types.h"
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
using Fields = std::vector<std::pair<std::string, Value>>;

// Every row of `sql` on the file `path`, read by SQLite alone, values as quote() shows them
// (storage class included: 'x', X'78', 1, 1.0, NULL), joined by "|".
Lines RawRows(const std::string& path, const std::string& sql) {
  Lines out;
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
    sqlite3_close(raw);
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(raw);
  }
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string line;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i) line += "|";
      const unsigned char* t = sqlite3_column_text(stmt, i);
      line += t ? std::string(reinterpret_cast<const char*>(t),
                              static_cast<size_t>(sqlite3_column_bytes(stmt, i)))
                : "<none>";
    }
    out.push_back(line);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return out;
}

// What a statement did: the rows it affected, or its failure's message.
std::string Outcome(const std::function<int64_t()>& run) {
  try {
    return "affected " + std::to_string(run());
  } catch (const Error& e) {
    return std::string("failed: ") + e.what();
  }
}

class ShortcutsTest : public engine_test::TempDirTest {};

// ---- insert ... select * against insert (columns) select columns ----

struct CopyCase {
  const char* target;               // the target column's type, as the engine declares it
  const char* source;               // the source column's type, as another program declared it
  std::vector<const char*> stored;  // SQL values the other program stored
  bool distinct;
};

// One table of cases, each copied both ways into a fresh file: the outcome (rows or
// message) and the stored values (storage class included) must be the same.
TEST_F(ShortcutsTest, CopyBySelectStarConvertsAsTheColumnListDoes) {
  const std::vector<CopyCase> cases = {
      {"bit", "bit", {"NULL"}, false},  // Null becomes False
      {"bit", "bit", {"1"}, false},     // True stored as 1 becomes -1
      {"bit", "bit", {"-1", "0"}, false},
      {"bit", "int", {"5"}, false},
      {"int", "int", {"2.5"}, false},  // a fraction is rounded
      {"int", "int", {"3", "NULL", "-7"}, false},
      {"smallint", "smallint", {"70000"}, false},  // fails, with the conversion's message
      {"tinyint", "smallint", {"300"}, false},
      {"tinyint", "tinyint", {"X'3132'"}, false},          // a BLOB of digits is the number 12
      {"varchar(5)", "varchar(5)", {"X'616263'"}, false},  // a BLOB becomes a text
      {"varchar(5)", "varchar(5)", {"'ab' || char(0) || 'cdefgh'"}, false},  // too long
      {"varchar(5)", "varchar(10)", {"'abc'", "NULL", "''"}, false},
      {"varchar(5)", "varchar(10)", {"'abcdefg'"}, false},
      {"varchar(10)", "varchar(5)", {"'東城區'"}, false},
      {"varchar(5)", "int", {"12"}, false},
      {"memo", "memo", {"X'00'", "'x'"}, false},
      {"memo", "varchar(5)", {"'ab' || char(0) || 'cdefgh'"}, false},
      {"int", "varchar(5)", {"'12'"}, false},
      {"datetime", "datetime", {"'2010-1-2'", "'2010-01-02 03:04:05'", "40000"}, false},
      {"float", "float", {"2", "2.5"}, false},
      {"varchar(5)", "varchar(5)", {"'abc'", "'ABC'", "'abc'"}, true},  // letter case differs
      {"memo", "memo", {"'x'", "'X'"}, true},
      {"bit", "bit", {"NULL", "0"}, true},
  };
  for (const CopyCase& c : cases) {
    std::string stored;
    for (const char* v : c.stored) stored += std::string(v) + " ";
    SCOPED_TRACE(std::string(c.target) + " from " + c.source + ": " + stored +
                 (c.distinct ? "(distinct)" : ""));
    const std::string distinct = c.distinct ? "distinct " : "";
    const std::string forms[] = {"insert into t select " + distinct + "* from s",
                                 "insert into t (c) select " + distinct + "c from s"};
    std::vector<std::pair<std::string, Lines>> results;
    for (size_t form = 0; form < 2; ++form) {
      const std::string path = Path("copy" + std::to_string(results.size()) + "_" +
                                    std::to_string(&c - cases.data()) + ".dba");
      MakeDb(path, {std::string("CREATE TABLE t (c ") + c.target + ")"});
      std::string fill = std::string("CREATE TABLE s (c ") + c.source + ");";
      for (const char* v : c.stored) fill += std::string(" INSERT INTO s VALUES (") + v + ");";
      ASSERT_EQ(ExecWithSqlite(path, fill), SQLITE_OK);
      auto db = Database::Open(path, "");
      const std::string outcome = Outcome([&] { return db->Execute(forms[form]); });
      db.reset();
      results.emplace_back(outcome,
                           RawRows(path, "SELECT typeof(c) || ' ' || hex(c) FROM t ORDER BY 1"));
    }
    EXPECT_EQ(results[0].first, results[1].first);
    EXPECT_EQ(results[0].second, results[1].second);
  }
}

// ---- the conversion's hand-back against the conversion itself ----

// What SQL `sql` gives on `db`: "<typeof> <hex>" of its one value, or "failed: <message>".
std::string SqlOutcome(sqlite3* db, const std::string& sql, const Value* bound = nullptr) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return "";
  }
  if (bound) engine::BindValue(stmt, 1, *bound);
  std::string out;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    out = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + " " +
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
  } else {
    out = std::string("failed: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return out;
}

// jet_to hands a value that is already in the column's form back without converting it.
// For every stored value and every column type, what it gives must be what the conversion
// itself (ToStorage) gives: the same storage class and bytes, or the same failure.
TEST_F(ShortcutsTest, ConversionHandsBackOnlyWhatItWouldKeep) {
  const std::vector<const char*> stored = {"NULL",
                                           "0",
                                           "-1",
                                           "1",
                                           "2",
                                           "255",
                                           "256",
                                           "-32768",
                                           "32767",
                                           "-32769",
                                           "70000",
                                           "2147483647",
                                           "2147483648",
                                           "-2147483649",
                                           "9223372036854775807",
                                           "2.0",
                                           "2.5",
                                           "-0.0",
                                           "3.4028234663852886e38",
                                           "3.5e38",
                                           "9e999",
                                           "-9e999",
                                           "''",
                                           "' '",
                                           "'abc'",
                                           "'abcd'",
                                           "'abcde'",
                                           "'東城區'",
                                           "'東城區東城'",
                                           "'ab' || char(0) || 'c'",
                                           "'ab' || char(0) || 'cdefgh'",
                                           "' 12 '",
                                           "'12'",
                                           "'2.5'",
                                           "'true'",
                                           "X''",
                                           "X'3132'",
                                           "X'616263'",
                                           "'2010-01-02 03:04:05'",
                                           "'2010-1-2'",
                                           "'2010-02-30 00:00:00'",
                                           "'0099-01-01 00:00:00'",
                                           "'0100-01-01 00:00:00'",
                                           "'9999-12-31 23:59:59'",
                                           "'2010-01-02 24:00:00'",
                                           "' 2010-01-02 03:04:05'",
                                           "'1.00001'"};
  const std::vector<std::pair<const char*, std::vector<int64_t>>> types = {
      {"varchar", {4}}, {"varchar", {1}}, {"memo", {}},     {"tinyint", {}},
      {"smallint", {}}, {"int", {}},      {"counter", {}},  {"float", {}},
      {"real", {}},     {"bit", {}},      {"datetime", {}}, {"currency", {}}};
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(engine::RegisterFunctions(db), SQLITE_OK);
  for (const auto& [word, args] : types) {
    const engine::JetType type = engine::TypeFromDefinition(word, args);
    for (const char* value : stored) {
      SCOPED_TRACE(std::string(value) + " into " + type.Canonical());
      const std::string shortcut =
          SqlOutcome(db, "SELECT typeof(v), hex(v) FROM (SELECT jet_to(" + std::string(value) +
                             ", " + std::to_string(static_cast<int>(type.kind)) + ", " +
                             std::to_string(type.size) + ", 'c') AS v)");
      // The stored value as SQLite hands it over, converted by ToStorage alone.
      sqlite3_stmt* read = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(db, ("SELECT " + std::string(value)).c_str(), -1, &read, nullptr),
          SQLITE_OK);
      ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
      const Value original = engine::ColumnValue(read, 0);
      sqlite3_finalize(read);
      std::string general;
      try {
        const Value converted = engine::ToStorage(original, type, "c");
        general = SqlOutcome(db, "SELECT typeof(?1), hex(?1)", &converted);
      } catch (const Error& e) {
        general = std::string("failed: ") + e.what();
      }
      EXPECT_EQ(shortcut, general);
    }
  }
  sqlite3_close(db);
}

// ---- the lookup of repeated deletes against the delete SQLite runs ----

// The same deletes, one after another on one connection (the lookup serves them from the
// second on) and each on a connection of its own (each runs as an ordinary delete): every
// delete removes as many rows, and the tables end alike. Texts with a NUL byte compare as
// "=" compares them: up to the NUL, and by their lengths.
TEST_F(ShortcutsTest, RepeatedDeletesRemoveWhatEachDeleteAloneRemoves) {
  const std::vector<std::string> stored = {"ab",
                                           "AB",
                                           std::string("ab\0x", 4),
                                           std::string("AB\0y", 4),
                                           std::string("ab\0", 3),
                                           std::string("ab\0xy", 5),
                                           "",
                                           "c",
                                           std::string("c\0", 2),
                                           "c ",
                                           "d",
                                           "D"};
  const std::vector<std::string> deletes = {"zz",
                                            std::string("ab\0z", 4),
                                            "ab",
                                            std::string("AB\0", 3),
                                            std::string("c\0q", 3),
                                            "C",
                                            std::string("ab\0XY", 5),
                                            "",
                                            "c ",
                                            std::string("c\0", 2),
                                            "d"};
  auto make = [&](const std::string& name) {
    auto db = MakeDb(Path(name), {"CREATE TABLE t (id int, c varchar(10))"});
    int id = 0;
    for (const std::string& s : stored) {
      db->Execute("insert into t (id, c) values (:i, :c)", {{"i", int64_t{++id}}, {"c", s}});
    }
  };
  make("lookup.dba");
  make("plain.dba");
  auto lookup = Database::Open(Path("lookup.dba"), "");
  for (const std::string& value : deletes) {
    SCOPED_TRACE(std::to_string(value.size()) + " bytes: " + value);
    // The parameter named exactly as in the statement counts; another whose name differs
    // only in letter case does not.
    const Params params = {{"Code", value}, {"code", std::string("ab")}};
    const std::string sql = "delete from t where c=:Code";
    const std::string first = Outcome([&] { return lookup->Execute(sql, params); });
    auto plain = Database::Open(Path("plain.dba"), "");
    EXPECT_EQ(first, Outcome([&] { return plain->Execute(sql, params); }));
  }
  lookup.reset();
  EXPECT_EQ(RawRows(Path("lookup.dba"), "SELECT id, hex(c) FROM t ORDER BY id"),
            RawRows(Path("plain.dba"), "SELECT id, hex(c) FROM t ORDER BY id"));
}

// A lookup made before another connection commits to the table is not used after it: the
// commit's rows are found too.
TEST_F(ShortcutsTest, RepeatedDeletesSeeAnotherConnectionsCommit) {
  auto db = MakeDb(Path("t.dba"), {"CREATE TABLE t (c varchar(10))"});
  for (const char* c : {"a", "b", "c", "d"}) {
    db->Execute("insert into t (c) values (:c)", {{"c", std::string(c)}});
  }
  auto erase = [&](const char* c) {
    return db->Execute("delete from t where c=:c", {{"c", std::string(c)}});
  };
  EXPECT_EQ(erase("zz"), 0);
  EXPECT_EQ(erase("a"), 1);  // the lookup is made here
  auto other = Database::Open(Path("t.dba"), "");
  other->Execute("insert into t (c) values ('a')");
  other->Execute("insert into t (c) values ('b')");
  EXPECT_EQ(erase("a"), 1);
  EXPECT_EQ(erase("b"), 2);
  other->Execute("delete from t where c='c'");
  other->Execute("insert into t (c) values ('d')");
  EXPECT_EQ(erase("c"), 0);
  EXPECT_EQ(erase("d"), 2);
  EXPECT_EQ(Rows(*db, "select count(*) from t"), Lines{"0"});
}

// A VFS that is the default one but for its sleep, which first runs a task given to it:
// the task runs while a connection waits for a lock another holds.
class SleepHook {
 public:
  SleepHook() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "vandrel_sleep_hook";
    vfs_.pNext = nullptr;
    vfs_.xSleep = &SleepHook::Sleep;
    instance_ = this;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SleepHook() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
    instance_ = nullptr;
  }
  SleepHook(const SleepHook&) = delete;
  SleepHook& operator=(const SleepHook&) = delete;

  // Runs `task` at the next sleep of any connection.
  void AtNextSleep(std::function<void()> task) { task_ = std::move(task); }
  bool Ran() const { return !task_; }

 private:
  static int Sleep(sqlite3_vfs*, int microseconds) {
    if (instance_->task_) {
      std::function<void()> task = std::move(instance_->task_);
      instance_->task_ = nullptr;
      task();
    }
    return instance_->base_->xSleep(instance_->base_, microseconds);
  }

  static inline SleepHook* instance_ = nullptr;
  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  std::function<void()> task_;
};

// Another connection that commits between the lookup's check and the delete's transaction
// (it held the write lock while the delete checked, and commits while the delete waits for
// the lock) is seen: the delete finds the row it added.
TEST_F(ShortcutsTest, RepeatedDeletesSeeACommitWhileTheyWaitForTheLock) {
  SleepHook hook;
  auto db = MakeDb(Path("t.dba"), {"CREATE TABLE t (c varchar(10))"});
  for (const char* c : {"a", "b", "c"}) {
    db->Execute("insert into t (c) values (:c)", {{"c", std::string(c)}});
  }
  auto erase = [&](const char* c) {
    return db->Execute("delete from t where c=:c", {{"c", std::string(c)}});
  };
  EXPECT_EQ(erase("zz"), 0);
  EXPECT_EQ(erase("a"), 1);  // the lookup is made here
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("t.dba").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t (c) VALUES ('b')", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  hook.AtNextSleep([other] { sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr); });
  EXPECT_EQ(erase("b"), 2);
  EXPECT_TRUE(hook.Ran());
  sqlite3_close(other);
  EXPECT_EQ(Rows(*db, "select c from t"), Lines{"c"});
}

// ---- a failed rebuild ----

// A column change that fails while the table is copied leaves nothing of the copy, neither
// at once nor after the next commit on the connection: on its own, inside a transaction and
// inside a batch of row writes.
TEST_F(ShortcutsTest, FailedRebuildLeavesNothingAfterTheNextCommit) {
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    const std::string path = Path("r" + std::to_string(mode) + ".dba");
    auto db = MakeDb(path, {"CREATE TABLE t (a varchar(10), b int)",
                            "insert into t values ('1', 1)", "insert into t values ('x', 2)"});
    if (mode == 1) db->BeginTransaction();
    if (mode == 2) {
      db->BeginRowBatch();
      db->InsertRow("t", Fields{{"a", std::string("2")}});
    }
    EXPECT_THROW(db->Execute("alter table t alter column a int"), Error);
    db->Execute("insert into t (a, b) values ('3', 3)");
    if (mode == 1) db->CommitTransaction();
    if (mode == 2) db->EndRowBatch();
    EXPECT_EQ(db->Tables(), Lines{"t"});
    EXPECT_EQ(db->Columns("t")[0].type, "varchar(10)");
    db.reset();
    EXPECT_EQ(RawRows(path, "SELECT name FROM sqlite_schema WHERE name LIKE 'vandrel_rebuild%'"),
              Lines{});
    EXPECT_EQ(RawRows(path, "SELECT count(*) FROM t"), Lines{mode == 2 ? "4" : "3"});
  }
}

// ---- keyset cursors ----

// A row deleted and a row appended that takes its rowid (the last one, in a table without
// a counter) are both listed by a cursor: each place that lists the rowid reads the row
// that has it now.
TEST_F(ShortcutsTest, KeysetReadsARowidListedTwice) {
  auto db = MakeDb(Path("k.dba"), {"CREATE TABLE t (c varchar(10), n int)"});
  for (int i = 1; i <= 3; ++i) {
    db->Execute("insert into t (c, n) values (:c, :n)",
                {{"c", "c" + std::to_string(i)}, {"n", int64_t{i}}});
  }
  engine::RowSet keys = db->QueryKeys("select c, n from t");
  ASSERT_EQ(keys.rowids.size(), 3u);
  db->DeleteRow("t", keys.rowids[2]);
  const int64_t added = db->InsertRow("t", Fields{{"c", std::string("new")}, {"n", int64_t{9}}});
  ASSERT_EQ(added, keys.rowids[2]);  // the number is taken again
  keys.rowids.push_back(added);
  for (const std::vector<int64_t>& wanted :
       {std::vector<int64_t>{keys.rowids[2], keys.rowids[3]},
        std::vector<int64_t>{keys.rowids[0], keys.rowids[1], keys.rowids[2], keys.rowids[3]},
        std::vector<int64_t>{keys.rowids[3], keys.rowids[0], keys.rowids[2]}}) {
    std::vector<std::vector<Value>> rows;
    db->FetchRows(keys, wanted, &rows);
    ASSERT_EQ(rows.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
      ASSERT_EQ(rows[i].size(), 2u) << i;
      EXPECT_EQ(Text(rows[i][1]), wanted[i] == added ? "9" : std::to_string(wanted[i])) << i;
    }
    std::vector<Value> values;
    db->FetchColumn(keys, 0, wanted, &values);
    for (size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(Text(values[i]), wanted[i] == added ? "new" : "c" + std::to_string(wanted[i]));
    }
  }
}

// A table rebuilt by a column change (here through another connection) keeps each row's
// rowid: a keyset made before reads the same rows after it.
TEST_F(ShortcutsTest, KeysetReadsTheSameRowsAfterARebuild) {
  auto db = MakeDb(Path("k.dba"), {"CREATE TABLE t (c varchar(10), n int)"});
  for (int i = 1; i <= 6; ++i) {
    db->Execute("insert into t (c, n) values (:c, :n)",
                {{"c", "c" + std::to_string(i)}, {"n", int64_t{i}}});
  }
  db->Execute("delete from t where n <= 2");  // the rowids left do not start at 1
  db->Execute("delete from t where n = 4");
  engine::RowSet keys = db->QueryKeys("select c, n from t order by n desc");
  auto other = Database::Open(Path("k.dba"), "");
  other->Execute("alter table t alter column n varchar(5)");
  std::vector<std::vector<Value>> rows;
  db->FetchRows(keys, keys.rowids.Slice(0, keys.rowids.size()), &rows);
  Lines read;
  for (const auto& row : rows)
    read.push_back(row.empty() ? "<gone>" : Text(row[0]) + "|" + Text(row[1]));
  EXPECT_EQ(read, (Lines{"c6|6", "c5|5", "c3|3"}));
  std::vector<Value> values;
  db->FetchColumn(keys, 0, keys.rowids.Slice(0, keys.rowids.size()), &values);
  EXPECT_EQ(Text(values[2]), "c3");
}

}  // namespace
