// Caller's transactions, row batches and attached files (see transactions.h).
#include "engine/transactions.h"

#include <variant>

#include "engine/files.h"
#include "engine/names.h"
#include "engine/password_record.h"

namespace engine {

void UseRollbackJournal(sqlite3* db, const std::string& schema) {
  // SQLite commits a transaction that writes several files atomically only through a
  // super-journal, in which WAL files take no part (each would commit on its own).
  Exec(db, "PRAGMA " + schema + ".synchronous=FULL");
  Stmt mode(db, "PRAGMA " + schema + ".journal_mode=DELETE");
  const std::string now =
      mode.Step() ? reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)) : "";
  if (now != "delete") {
    throw Error("the database file is in use by another connection and cannot join a transaction",
                ErrorKind::kLocked);
  }
}

void UseWriteAheadLog(sqlite3* db, const std::string& schema) {
  // Journal mode is set first, then the sync level. The results of sqlite3_exec are ignored, so a
  // file that cannot switch stays as it is.
  for (const std::string pragma : {".journal_mode=WAL", ".synchronous=NORMAL"}) {
    const std::string sql = "PRAGMA " + schema + pragma;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
}

// ---- Transactions ----

void Transactions::Begin() {
  if (in_transaction_) throw Error("a transaction is already open");
  // in_transaction_ is still false here, so a batch's pending writes commit on their own before
  // the caller's transaction opens and are not taken into it.
  CommitRowBatch();
  // The connected file now, the files a statement writes as they join.
  sqlite3* db = connection_.handle();
  // If the connected file cannot leave WAL, its sync level is set back and the Error rethrown with
  // in_transaction_ still false, so no transaction opens.
  try {
    UseRollbackJournal(db, "main");
  } catch (const Error&) {
    UseWriteAheadLog(db, "main");
    throw;
  }
  in_transaction_ = true;
  // BEGIN waits for Prepare or JoinRowBatch, so the first statement can attach and set the sync
  // level of the files it writes while SQLite still allows it.
  transaction_begun_ = false;
}

void Transactions::Prepare(const sql::Statement& statement) {
  // Only before BEGIN are files attached here. The Attachment temporaries end with each statement,
  // but inside a transaction their constructor hands the file to kept_files_ and clears attached_,
  // so their destructor leaves it attached.
  if (in_transaction_ && !transaction_begun_) {
    if (const auto* insert = std::get_if<sql::Insert>(&statement)) {
      if (insert->target.path) Attachment(*this, *insert->target.path, "vandrel_target", true);
      if (insert->select && insert->select->from.path) {
        Attachment(*this, *insert->select->from.path, "vandrel_source", false);
      }
    } else if (const auto* select = std::get_if<sql::Select>(&statement)) {
      if (select->from.path) Attachment(*this, *select->from.path, "vandrel_source", false);
    }
  }
  BeginIfPending();
}

void Transactions::BeginIfPending() {
  if (!in_transaction_ || transaction_begun_) return;
  Exec(connection_.handle(), "BEGIN");
  transaction_begun_ = true;
}

void Transactions::Commit() {
  if (!in_transaction_) throw Error("no transaction is open");
  sqlite3* db = connection_.handle();
  // A nonzero autocommit means SQLite holds no transaction, for example when none was begun. There
  // is then nothing to commit. On a failed COMMIT the rollback and End reset the state and detach
  // the files before the Error is rethrown.
  if (transaction_begun_ && !sqlite3_get_autocommit(db)) {
    try {
      Exec(db, "COMMIT");
    } catch (const Error&) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      End();
      throw;
    }
  }
  End();
}

void Transactions::Rollback() {
  if (!in_transaction_) throw Error("no transaction is open");
  sqlite3* db = connection_.handle();
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  End();
}

void Transactions::End() {
  sqlite3* db = connection_.handle();
  in_transaction_ = false;
  transaction_begun_ = false;
  // Each file the transaction wrote goes back to WAL before it is detached. The detach happens
  // only now, after COMMIT or ROLLBACK, because SQLite cannot detach a file a transaction holds.
  for (const auto& [alias, file] : kept_files_) {
    if (file.written) UseWriteAheadLog(db, QuoteName(alias));
    const std::string sql = "DETACH DATABASE " + QuoteName(alias);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  kept_files_.clear();
  UseWriteAheadLog(db, "main");
}

void Transactions::EndRowBatch() {
  row_batch_ = false;
  CommitRowBatch();
}

void Transactions::JoinRowBatch() {
  BeginIfPending();
  sqlite3* db = connection_.handle();
  // The caller's transaction is begun first; inside it autocommit is already off, so no second
  // BEGIN follows. Outside one, BEGIN IMMEDIATE opens the batch's transaction and takes the write
  // lock at its first write.
  if (row_batch_ && sqlite3_get_autocommit(db)) Exec(db, "BEGIN IMMEDIATE");
}

void Transactions::CommitRowBatch() {
  sqlite3* db = connection_.handle();
  // Inside a caller's transaction, batch writes wait for its commit. With autocommit on, nothing
  // is pending.
  if (in_transaction_ || sqlite3_get_autocommit(db)) return;
  try {
    Exec(db, "COMMIT");
  } catch (const Error&) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void Transactions::Close() {
  sqlite3* db = connection_.handle();
  if (!sqlite3_get_autocommit(db)) {
    // An open SQLite transaction is either the caller's, which is undone, or a row batch's, which
    // is committed.
    sqlite3_exec(db, in_transaction_ ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
  }
}

// ---- Attached files ----

Attachment::Attachment(Transactions& owner, const std::string& path, const std::string& alias,
                       bool written)
    : db_(owner.connection_.handle()), alias_(alias) {
  // A later statement naming the same alias reuses the kept file only when the path matches. A
  // written file is refused once BEGIN has run, since its sync level can no longer change.
  if (owner.in_transaction_) {
    auto kept = owner.kept_files_.find(alias);
    if (kept != owner.kept_files_.end()) {
      if (kept->second.path != path) {
        throw Error("database file '" + path +
                    "' cannot join the transaction: another file is attached in its place");
      }
      return;
    }
    if (owner.transaction_begun_ && written) {
      throw Error("database file '" + path +
                  "' can be written in a transaction only from its first statement on");
    }
  }
  RequireDatabaseFile(path, owner.confinement_);
  {
    Stmt attach(db_, "ATTACH DATABASE ?1 AS " + QuoteName(alias_));
    const std::string uri = FileUri(path);
    sqlite3_bind_text(attach.get(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    try {
      attach.Step();
    } catch (const Error& e) {
      throw Error("cannot open database file '" + path + "': " + e.what(), e.kind());
    }
  }
  // Set as soon as the ATTACH succeeds, so each failure below can detach through Detach.
  attached_ = true;
  bool has_password = false;
  try {
    has_password = HasPasswordTable(db_, alias_);
  } catch (const Error& e) {
    Detach();
    throw Error("cannot read database file '" + path + "': " + e.what(), e.kind());
  }
  if (has_password) {
    Detach();
    throw Error("database file '" + path + "' is protected by a password", ErrorKind::kPassword);
  }
  if (owner.in_transaction_) {
    if (written) {
      try {
        UseRollbackJournal(db_, QuoteName(alias_));
      } catch (const Error& e) {
        Detach();
        throw Error("database file '" + path + "': " + e.what(), e.kind());
      }
    }
    owner.kept_files_.emplace(alias_, Transactions::KeptFile{path, written});
    // Clearing attached_ makes this object's destructor a no-op; End detaches the file instead.
    attached_ = false;  // detached when the transaction ends
  }
}

void Attachment::Detach() {
  // Detach runs at most once per attach, whether it is called by a failure path or by the
  // destructor.
  if (!attached_) return;
  attached_ = false;
  const std::string sql = "DETACH DATABASE " + QuoteName(alias_);
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace engine
