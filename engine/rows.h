// The rows of the connected file's tables reached one by one, by rowid: what a cursor over
// a select of one table reads and writes (Database's FetchRows, FetchColumn, ReadRow,
// UpdateRow, InsertRow and DeleteRow, with the same contracts), and the catalogue's lists of
// tables and columns.
#ifndef VANDREL_ENGINE_ROWS_H_
#define VANDREL_ENGINE_ROWS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/connection.h"
#include "engine/database.h"
#include "engine/transactions.h"

namespace engine {

class Rows {
 public:
  // Row writes join `transactions` (a caller's transaction or a row batch).
  Rows(Connection& connection, Transactions& transactions)
      : connection_(connection), transactions_(transactions), db_(connection.handle()) {}

  void FetchRows(const RowSet& keys, const std::vector<int64_t>& rowids,
                 std::vector<std::vector<Value>>* rows);
  void FetchColumn(const RowSet& keys, size_t column, const std::vector<int64_t>& rowids,
                   std::vector<Value>* values);
  std::vector<ColumnInfo> Columns(std::string_view table);
  std::vector<std::string> Tables();
  void UpdateRow(std::string_view table, int64_t rowid,
                 const std::vector<std::pair<std::string, Value>>& fields,
                 std::vector<Value>* stored);
  void DeleteRow(std::string_view table, int64_t rowid);
  int64_t InsertRow(std::string_view table,
                    const std::vector<std::pair<std::string, Value>>& fields,
                    std::vector<Value>* stored);
  std::vector<Value> ReadRow(std::string_view table, int64_t rowid);

 private:
  template <typename Take>
  void FetchKeyed(const RowSet& keys, std::string sql, const std::string& rowid,
                  const std::vector<int64_t>& rowids, Take take);

  Connection& connection_;
  Transactions& transactions_;
  sqlite3* db_;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_ROWS_H_
