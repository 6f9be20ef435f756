// The statements that read and write rows: SELECT, INSERT (with VALUES or a select),
// UPDATE and DELETE, each translated onto SQLite and run on the connected file or, where a
// statement names one with "in '<file>'", on that file attached. Every value written to a
// column is converted to the column's type (Database::Execute). Each statement is atomic;
// a failure throws Error and changes nothing.
#ifndef VANDREL_ENGINE_DATA_STATEMENTS_H_
#define VANDREL_ENGINE_DATA_STATEMENTS_H_

#include <cstdint>

#include "engine/ast.h"
#include "engine/connection.h"
#include "engine/database.h"
#include "engine/repeated_delete.h"
#include "engine/transactions.h"

namespace engine {

// The rows of `select`; with `keys_only`, a keyset where the select reads one table of the
// connected file without grouping, aggregates or distinct (Database::QueryKeys).
RowSet Select(Connection& connection, Transactions& transactions, const sql::Select& select,
              const Params& params, bool keys_only);

// The rows inserted. "insert into t select * from s" fills t's columns of the same names
// and converts each value as the form that names the columns does; a value already stored
// in the target column's form is copied as it is.
int64_t Insert(Connection& connection, Transactions& transactions, const sql::Insert& insert,
               const Params& params);

int64_t Update(Connection& connection, const sql::Update& update, const Params& params);

// The rows deleted; repeated equality deletes on one column are served by `repeated`.
int64_t Delete(Connection& connection, RepeatedDeletes& repeated, const sql::Delete& del,
               const Params& params);

}  // namespace engine

#endif  // VANDREL_ENGINE_DATA_STATEMENTS_H_
