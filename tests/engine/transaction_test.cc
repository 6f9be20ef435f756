// Transactions over several statements and files: the move of rows from one file into
// another (an "in '<file>'" copy and a deletion) takes effect in both files or in neither,
// however it ends: committed, rolled back, the database closed, a statement refused, or
// the process ended at any write, sync or deletion of a file on its way.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/open_settings.h"
#include "tests/engine/engine_test_util.h"

namespace {

using engine::Database;
using engine::Error;
using engine_test::MakeDb;
using engine_test::Rows;
using Lines = std::vector<std::string>;

constexpr const char* kPassword = "3967";

// backup.dba with two rows due to move and one that stays, order.dba with one row equal
// to the due ones.
class MoveFiles {
 public:
  MoveFiles() {
    MakeDb(Path("backup.dba"),
           {"create table t (a int, b varchar(10))", "insert into t values (1, 'old')",
            "insert into t values (1, 'old')", "insert into t values (5, 'new')"},
           kPassword);
    MakeDb(Path("order.dba"),
           {"create table t (a int, b varchar(10))", "insert into t values (1, 'old')"});
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // The move: every row with a < 2 from backup.dba into order.dba.
  void Move(Database& backup) const {
    backup.Execute("insert into t in '" + Path("order.dba") + "' select * from t where a < 2");
    backup.Execute("delete from t where a < 2");
  }

  Lines Contents(const std::string& file) const {
    auto db = Database::Open(Path(file), file == "backup.dba" ? kPassword : "");
    return Rows(*db, "select b from t order by b");
  }

  // Whether both files show the move, neither does, or (a fault) only one.
  std::string State() const {
    const Lines backup = Contents("backup.dba");
    const Lines order = Contents("order.dba");
    if (backup == Lines{"new"} && order == Lines{"old", "old", "old"}) return kMoved;
    if (backup == Lines{"new", "old", "old"} && order == Lines{"old"}) return kNotMoved;
    return "backup " + ::testing::PrintToString(backup) + ", order " +
           ::testing::PrintToString(order);
  }

  // SQLite's own check of a file's structure.
  std::string IntegrityOf(const std::string& file) const {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open(Path(file).c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
  }

  // The names in the folder, sorted.
  Lines Files() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr const char* kMoved = "moved";
  static constexpr const char* kNotMoved = "not moved";

 private:
  test_support::TempDir dir_{"vandrel-transaction-"};
};

class TransactionTest : public ::testing::Test, protected MoveFiles {};

TEST_F(TransactionTest, EndsInBothFilesOrInNeither) {
  struct Ending {
    const char* name;
    void (*end)(std::unique_ptr<Database>&);
    const char* state;
  };
  const Ending endings[] = {
      {"commit", [](std::unique_ptr<Database>& db) { db->CommitTransaction(); }, kMoved},
      {"rollback", [](std::unique_ptr<Database>& db) { db->RollbackTransaction(); }, kNotMoved},
      {"close", [](std::unique_ptr<Database>& db) { db.reset(); }, kNotMoved},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    MoveFiles fresh;
    auto backup = Database::Open(fresh.Path("backup.dba"), kPassword);
    backup->BeginTransaction();
    fresh.Move(*backup);
    ending.end(backup);
    backup.reset();
    EXPECT_EQ(fresh.State(), ending.state);
  }
}

// A statement refused after the copy: the caller rolls back, and the copy goes too. (A
// trigger put into the file refuses the deletion, as a full disk would; the test lets the
// file's triggers run, which the engine otherwise never does.)
TEST_F(TransactionTest, RefusedStatementLeavesNothingAfterRollback) {
  ASSERT_EQ(engine_test::ExecWithSqlite(
                Path("backup.dba"),
                "create trigger refuse before delete on t begin select raise(abort, 'no'); end"),
            SQLITE_OK);
  const bool triggers = engine::SetTriggersForTesting(true);
  auto backup = Database::Open(Path("backup.dba"), kPassword);
  engine::SetTriggersForTesting(triggers);
  backup->BeginTransaction();
  EXPECT_THROW(Move(*backup), Error);
  backup->RollbackTransaction();
  backup.reset();
  EXPECT_EQ(State(), kNotMoved);
}

// Statements that make their own transaction (repeated deletes through a lookup) become
// part of the caller's and are undone with it.
TEST_F(TransactionTest, StatementsWithTheirOwnTransactionJoinTheCallers) {
  auto backup = Database::Open(Path("backup.dba"), kPassword);
  backup->BeginTransaction();
  for (const char* value : {"old", "new"}) {
    EXPECT_GT(backup->Execute("delete from t where b=:v", {{"v", std::string(value)}}), 0);
  }
  backup->RollbackTransaction();
  EXPECT_EQ(Rows(*backup, "select b from t order by b"), (Lines{"new", "old", "old"}));
  // The connection works on as before, one statement a commit.
  EXPECT_EQ(backup->Execute("delete from t where b='new'"), 1);
  backup.reset();
  EXPECT_EQ(Contents("backup.dba"), (Lines{"old", "old"}));
}

// A file that another connection holds open cannot take part; nothing changes, and the
// move succeeds once it is free.
TEST_F(TransactionTest, FileHeldElsewhereCannotJoin) {
  auto backup = Database::Open(Path("backup.dba"), kPassword);
  {
    auto holder = Database::Open(Path("order.dba"), "");
    EXPECT_EQ(Rows(*holder, "select b from t"), Lines{"old"});
    backup->BeginTransaction();
    EXPECT_THROW(Move(*backup), Error);
    backup->RollbackTransaction();
  }
  EXPECT_EQ(State(), kNotMoved);
  backup->BeginTransaction();
  Move(*backup);
  backup->CommitTransaction();
  backup.reset();
  EXPECT_EQ(State(), kMoved);
}

TEST_F(TransactionTest, MisuseIsAnError) {
  auto backup = Database::Open(Path("backup.dba"), kPassword);
  EXPECT_THROW(backup->CommitTransaction(), Error);
  EXPECT_THROW(backup->RollbackTransaction(), Error);
  backup->BeginTransaction();
  EXPECT_THROW(backup->BeginTransaction(), Error);
  // A written file joins with the first statement only.
  backup->Execute("delete from t where a = 5");
  EXPECT_THROW(
      backup->Execute("insert into t in '" + Path("order.dba") + "' select * from t where a < 2"),
      Error);
  backup->RollbackTransaction();
  backup.reset();
  EXPECT_EQ(State(), kNotMoved);
}

// ---- The process ended in the middle of the move ----

// A file layer over SQLite's own that ends the process, without any cleanup, at the Nth
// call that changes a file (a write, a truncation, a sync or a deletion), as a kill would.
int calls_left = 0;
sqlite3_vfs* real_vfs = nullptr;

struct EndingFile {
  sqlite3_file base;
  sqlite3_file* real;  // follows this struct in the same allocation
};

void Count() {
  if (--calls_left == 0) _exit(0);
}

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<EndingFile*>(f)->real; }

const sqlite3_io_methods kEndingMethods = {
    3,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xRead(Real(f), b, n, o);
    },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      Count();
      return Real(f)->pMethods->xWrite(Real(f), b, n, o);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      Count();
      return Real(f)->pMethods->xTruncate(Real(f), size);
    },
    [](sqlite3_file* f, int flags) {
      Count();
      return Real(f)->pMethods->xSync(Real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) {
      return Real(f)->pMethods->xFileSize(Real(f), size);
    },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) {
      return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
      return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
      return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    },
    [](sqlite3_file* f, sqlite3_int64 o, void* p) {
      return Real(f)->pMethods->xUnfetch(Real(f), o, p);
    },
};

sqlite3_vfs ending_vfs;

void InstallEndingVfs(int calls) {
  calls_left = calls;
  real_vfs = sqlite3_vfs_find(nullptr);
  ending_vfs = *real_vfs;
  ending_vfs.zName = "ending";
  ending_vfs.pAppData = nullptr;
  ending_vfs.szOsFile = static_cast<int>(sizeof(EndingFile)) + real_vfs->szOsFile;
  ending_vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<EndingFile*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = real_vfs->xOpen(real_vfs, name, file->real, flags, out);
    file->base.pMethods = file->real->pMethods != nullptr ? &kEndingMethods : nullptr;
    return rc;
  };
  ending_vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
    Count();
    return real_vfs->xDelete(real_vfs, name, sync);
  };
  sqlite3_vfs_register(&ending_vfs, 1);
}

// The move in a child process that ends at its Nth change to a file, for every N until the
// move completes: each time, once the files are opened again, both show the move or
// neither does, and a move made again leaves nothing of the interrupted one behind.
TEST_F(TransactionTest, ProcessEndedAtAnyChangeOfAFileLeavesBothOrNeither) {
  int ended = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("ended at change " + std::to_string(n));
    MoveFiles fresh;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallEndingVfs(n);
      auto backup = Database::Open(fresh.Path("backup.dba"), kPassword);
      backup->BeginTransaction();
      fresh.Move(*backup);
      backup->CommitTransaction();
      _exit(3);  // the move completed without meeting its Nth change
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string state = fresh.State();
    if (WEXITSTATUS(status) == 3) {
      EXPECT_EQ(state, kMoved);
      break;
    }
    ++ended;
    EXPECT_TRUE(state == kMoved || state == kNotMoved) << state;
    EXPECT_EQ(fresh.IntegrityOf("order.dba"), "ok");
    EXPECT_EQ(fresh.IntegrityOf("backup.dba"), "ok");
    // The move made again where it did not take effect: once it has, nothing of the
    // interrupted one is left beside the files.
    if (state == kNotMoved) {
      auto backup = Database::Open(fresh.Path("backup.dba"), kPassword);
      backup->BeginTransaction();
      fresh.Move(*backup);
      backup->CommitTransaction();
    }
    EXPECT_EQ(fresh.State(), kMoved);
    EXPECT_EQ(fresh.Files(), (Lines{"backup.dba", "order.dba"}));
    ASSERT_LT(n, 500) << "the move never completes";
  }
  EXPECT_GT(ended, 5);  // the commit has several steps; each was tried
}

}  // namespace
