// Repeated equality deletes on one text column: "delete from t where c=<text>" on a column
// that no index starts with reads the whole table, and issued once per value the cost grows
// with the square of the table. From the second such delete on the same column in a row,
// the column is read once into a lookup, and the deletes remove the rows found there by
// rowid. The lookup holds no values, only each row's place under the hash of its value's
// key for "=" (TextEqualityKey), eight bytes a row; a row found there is read and its value
// compared with the statement's own equality before it is removed, so each delete removes
// exactly the rows the statement itself would remove.
#ifndef VANDREL_ENGINE_REPEATED_DELETE_H_
#define VANDREL_ENGINE_REPEATED_DELETE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ast.h"
#include "engine/connection.h"
#include "engine/database.h"
#include "engine/rowid_list.h"
#include "engine/schema.h"

namespace engine {

class RepeatedDeletes {
 public:
  // Runs `del` on `table` of the connected file from the lookup when it qualifies and a
  // lookup is current or worth making; returns the rows removed, or nullopt when the
  // statement is to take the ordinary way (the first of a run, the first after the file
  // changed under the lookup, or a statement of another form). The lookup is kept only
  // while nothing else changes the file: a commit by another connection (the data
  // version), any other change through `connection` (its change count) or a schema change
  // drops it. These are read inside the delete's own transaction, which holds the file's
  // write lock, so that no other commit comes between the check and the delete. Throws
  // Error on failure, changing nothing.
  std::optional<int64_t> TryDelete(Connection& connection, const sql::Delete& del,
                                   const TableModel& table, const Params& params);

 private:
  struct ValueLookup {
    std::string key;  // table and column, as stored, joined by a NUL
    // The rowids of the rows whose value is text, in the order read, and for each its
    // place there under the hash of its key: (hash << 32) | place, ascending.
    RowidList rowids;
    std::vector<uint64_t> places;
    std::string read_sql;    // reads the column of the row with rowid ?1
    std::string delete_sql;  // deletes the row with rowid ?1
    int64_t data_version = 0;
    int64_t cookie = 0;
    int64_t changes = 0;
  };

  std::optional<ValueLookup> lookup_;
  std::string last_key_;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_REPEATED_DELETE_H_
