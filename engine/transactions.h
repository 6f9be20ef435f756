// The transactions a caller asks for on a connection: a transaction over several files
// (Database::BeginTransaction), a batch of row writes committed together
// (Database::BeginRowBatch), and the files a statement names with "in '<file>'", attached
// for the statement or, inside a transaction, until it ends.
//
// A transaction is opened by Begin and begun in SQLite by the first statement after that
// statement's files are attached (a file's sync level cannot change inside a transaction).
// For its length the files it writes leave WAL for a rollback journal, through which SQLite
// commits several files as one.
#ifndef VANDREL_ENGINE_TRANSACTIONS_H_
#define VANDREL_ENGINE_TRANSACTIONS_H_

#include <map>
#include <string>
#include <utility>

#include "engine/ast.h"
#include "engine/connection.h"
#include "engine/database.h"

namespace engine {

class Transactions {
 public:
  // The files statements attach are asked of `confinement` (Database::Open).
  Transactions(Connection& connection, FileConfinement confinement)
      : connection_(connection), confinement_(std::move(confinement)) {}
  Transactions(const Transactions&) = delete;
  Transactions& operator=(const Transactions&) = delete;

  // As Database::BeginTransaction, CommitTransaction and RollbackTransaction. Each throws
  // Error on failure; a failed commit keeps nothing.
  void Begin();
  void Commit();
  void Rollback();
  bool open() const { return in_transaction_; }

  // Before a statement runs: inside a transaction not yet begun in SQLite, attaches the
  // files `statement` names (the written one with its sync level set for the commit), then
  // begins it. Throws Error when a file cannot join.
  void Prepare(const sql::Statement& statement);

  // As Database::BeginRowBatch and EndRowBatch.
  void BeginRowBatch() { row_batch_ = true; }
  void EndRowBatch();
  bool row_batch() const { return row_batch_; }
  // Before a row write, or a statement that writes rows of the connected file alone:
  // begins the transaction a caller opened, and the batch's transaction when none is open.
  void JoinRowBatch();
  // Commits the writes of a batch, if any are pending; inside a caller's transaction they
  // wait for its commit. Throws Error when the commit fails; the writes are then undone.
  void CommitRowBatch();

  // When the connection closes: a caller's transaction never committed is undone; a batch
  // of row writes is kept, as its commit promises.
  void Close();

 private:
  friend class Attachment;
  struct KeptFile {
    std::string path;
    bool written;  // in a rollback journal for the transaction, back to WAL after it
  };

  void BeginIfPending();
  void End();

  Connection& connection_;
  FileConfinement confinement_;
  bool row_batch_ = false;
  bool in_transaction_ = false;
  bool transaction_begun_ = false;
  std::map<std::string, KeptFile> kept_files_;  // by alias, attached until the end
};

// A file attached under `alias` for the length of one statement ("in '<file>'"). Inside a
// caller's transaction the file stays attached until the transaction ends (SQLite cannot
// detach a file a transaction holds), syncing each commit, and a later statement naming the
// same file under the same alias uses it as it is.
class Attachment {
 public:
  // `written`: the statement writes the file (its sync level is set as it joins a
  // transaction, which must not have begun yet); a file only read may join later. Throws
  // Error when the file is missing, not a database, refused by the connection's
  // confinement, protected by a password, or cannot join the transaction.
  Attachment(Transactions& transactions, const std::string& path, const std::string& alias,
             bool written);
  ~Attachment() { Detach(); }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

 private:
  void Detach();

  sqlite3* db_;
  std::string alias_;
  bool attached_ = false;
};

// Makes the file `schema` of `db` ready to join a transaction over several files: synced
// at every commit, with a rollback journal instead of WAL. Throws Error when the file keeps
// WAL, which it does while another connection has it open.
void UseRollbackJournal(sqlite3* db, const std::string& schema);

// Returns the file `schema` of `db` to WAL with normal syncing, as every file is kept
// outside a transaction over several files. Quietly leaves it as it is when it cannot
// (another connection holds it); the next open of the file sets WAL again.
void UseWriteAheadLog(sqlite3* db, const std::string& schema);

}  // namespace engine

#endif  // VANDREL_ENGINE_TRANSACTIONS_H_
