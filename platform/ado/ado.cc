// The database components over the engine: connection strings, the query (statements,
// parameters, the cursor over an open result and its row changes) and the table.
//
// The file is divided into: text helpers (letter case, field text forms, connection
// strings, parameter names, error messages), the query's state (Impl), the query's
// operations, the field, and the table component.
//
// The cursor over a select of one table is a keyset: the rowids of its rows, fixed when it
// opens (as runs of consecutive numbers, engine/rowid_list.h), each row read from the
// database when the cursor reaches it, so that a cursor over a large table holds little
// more than a byte a row (whether the row is live). Other results (grouped, distinct,
// from another file) are a snapshot of their rows. Deleted rows stay in the cursor, marked dead, so
// that row positions never shift: the Locate indexes (the positions of live rows by a
// mark of their keys, platform/ado/locate_index.h) then stay valid through Append, Post and
// Delete at a cost proportional to the rows they touch.
#include "platform/ado/ado.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/strings.h"
#include "engine/database.h"
#include "engine/equality.h"
#include "engine/statement_text.h"
#include "platform/ado/locate_index.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format_settings.h"

namespace platform {

namespace {

constexpr const char* kClosedDataset = "Cannot perform this operation on a closed dataset";
constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
// How often a save is tried again when the post-error event keeps asking for a retry.
constexpr int kMaxPostRetries = 3;
// How many rows of a keyset are read at once.
constexpr size_t kFetchRun = 64;
// How many values of one column a Locate index reads at once.
constexpr size_t kIndexRun = 512;

// Names compare with ASCII letters in lower case: the other bytes of a CP936 or UTF-8
// name compare as they are.
using base::AsciiLower;
using base::Trim;

}  // namespace

ConnectionSettings ParseConnectionString(const std::string& text) {
  std::map<std::string, std::string> pairs;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eq = text.find('=', pos);
    size_t semi = text.find(';', pos);
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
      // A piece without '=': only blanks are allowed there.
      size_t end = semi == std::string::npos ? text.size() : semi;
      if (!Trim(std::string_view(text).substr(pos, end - pos)).empty()) {
        throw EDatabaseError("Invalid connection string: a part has no '='");
      }
      pos = end + 1;
      continue;
    }
    std::string key = AsciiLower(Trim(std::string_view(text).substr(pos, eq - pos)));
    size_t value_start = eq + 1;
    while (value_start < text.size() && text[value_start] == ' ') ++value_start;
    std::string value;
    size_t end;
    if (value_start < text.size() && (text[value_start] == '"' || text[value_start] == '\'')) {
      // A quoted value is taken exactly, blanks included; its quote doubled stands for
      // itself. Only blanks may follow the closing quote.
      const char quote = text[value_start];
      size_t i = value_start + 1;
      for (;;) {
        if (i >= text.size()) throw EDatabaseError("Invalid connection string: unclosed quote");
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          break;
        }
        value += text[i++];
      }
      end = text.find(';', i);
      if (end == std::string::npos) end = text.size();
      if (!Trim(std::string_view(text).substr(i + 1, end - i - 1)).empty()) {
        throw EDatabaseError("Invalid connection string: text after a quoted value");
      }
    } else {
      end = text.find(';', value_start);
      if (end == std::string::npos) end = text.size();
      value = Trim(std::string_view(text).substr(value_start, end - value_start));
    }
    if (pairs.count(key) == 0) pairs[key] = value;
    pos = end + 1;
  }
  auto provider = pairs.find("provider");
  if (provider != pairs.end() && AsciiLower(provider->second) != "microsoft.jet.oledb.4.0") {
    throw EDatabaseError("Provider not supported: " + provider->second);
  }
  ConnectionSettings c;
  auto source = pairs.find("data source");
  if (source == pairs.end() || source->second.empty()) {
    throw EDatabaseError("Invalid connection string: no data source");
  }
  c.path = source->second;
  auto password = pairs.find("jet oledb:database password");
  if (password != pairs.end()) c.password = password->second;
  return c;
}

namespace {

bool SameFormats(const FormatSettings& a, const FormatSettings& b) {
  return a.date_separator == b.date_separator && a.short_date_format == b.short_date_format &&
         a.time_separator == b.time_separator && a.long_time_format == b.long_time_format;
}

// Opens the database a connection string names. The engine's message never quotes the
// password: it only enters the key derivation. Under the process's confinement of files
// (files.h), a database reached through a link out of the application directory, the
// connection's or one a statement names with "in '<file>'", is one that cannot be opened.
std::unique_ptr<engine::Database> OpenDatabase(const std::string& connection_string) {
  ConnectionSettings c = ParseConnectionString(connection_string);
  try {
    return engine::Database::Open(c.path, c.password, InsideConfinement);
  } catch (const std::exception& e) {
    throw EDatabaseError(std::string("Cannot open database: ") + e.what());
  }
}

}  // namespace

std::string FieldText(const engine::Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    // The shortest digits that read back as the same number, written out in plain decimal
    // (100000, 0.0001) as the class library writes them; an exponent only for magnitudes
    // of 1e15 and more or below 1e-5.
    std::string operator()(double v) const {
      char buffer[64];
      const double magnitude = std::fabs(v);
      const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e15);
      auto result = plain
                        ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed)
                        : std::to_chars(buffer, buffer + sizeof buffer, v);
      return std::string(buffer, result.ptr);
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const engine::DateTime& v) const { return DateTimeToStr(v); }
  };
  return std::visit(Visitor{}, value);
}

std::string TStrings::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines_[i];
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// The query's state.

struct TADOQuery::Impl {
  enum class State { kBrowse, kEdit, kInsert };
  using Index = LocateIndex;

  // The open database and the connection string it was opened with.
  std::unique_ptr<engine::Database> db;
  std::string db_connection;

  // Parameter values, valid for the SQL text they were set against, and the parameter
  // names that text holds (read from it once, not at every value set or run).
  std::string params_sql;
  std::map<std::string, engine::Value> param_values;  // keyed by lower-case name
  std::string names_sql;
  std::vector<std::string> names;

  const std::vector<std::string>& ParameterNames(const std::string& sql) {
    if (sql != names_sql) {
      names = engine::ParameterNames(sql);
      names_sql = sql;
    }
    return names;
  }

  // The open result. A keyset result (rows.IsKeyset()) holds rowids only; the rows at
  // positions fetched_start, fetched_start + 1, ... are kept in `fetched`: a run of
  // kFetchRun rows read at once when the cursor walks on past them, the one row when it
  // jumps elsewhere.
  bool active = false;
  engine::RowSet rows;
  mutable std::vector<std::vector<engine::Value>> fetched;
  mutable size_t fetched_start = 0;
  std::vector<char> live;
  size_t live_count = 0;
  size_t current = 0;  // a live row while live_count > 0
  bool eof = true;
  std::unordered_map<std::string, int> column_by_name;  // lower-case name -> column

  // A row in edit or insert state. Edit reads the row's values into the buffer only when
  // they are first needed (a field read, a save that must keep them): a save that sets
  // fields without reading any then costs no read of its own.
  State state = State::kBrowse;
  std::vector<engine::Value> buffer;
  std::vector<char> modified;
  bool buffer_loaded = false;

  // Locate indexes by column, built on first use, and the formats their keys were made in.
  std::unordered_map<int, Index> indexes;
  FormatSettings index_formats;

  // Where each result column lies in the base table, read on the first write.
  std::optional<std::vector<int>> table_index;

  // Called from a handler: the components' own failures pass on as they are; an engine
  // failure becomes EDatabaseError with the engine's message, which never quotes the
  // password.
  [[noreturn]] void Fail(const std::string& operation, const std::exception& error) const {
    if (dynamic_cast<const Exception*>(&error) != nullptr) throw;
    throw EDatabaseError(operation + " failed: " + error.what());
  }

  void Connect(const std::string& connection_string) {
    if (db && db_connection == connection_string) return;
    db.reset();
    db = OpenDatabase(connection_string);
    db_connection = connection_string;
  }

  engine::Params BuildParams(const std::string& sql) {
    engine::Params params;
    bool values_apply = sql == params_sql;
    for (const std::string& name : ParameterNames(sql)) {
      auto it = values_apply ? param_values.find(AsciiLower(name)) : param_values.end();
      params[name] = it == param_values.end() ? engine::Value{} : it->second;
    }
    return params;
  }

  void Reset() {
    active = false;
    rows = engine::RowSet{};
    fetched.clear();
    fetched_start = 0;
    live.clear();
    live_count = 0;
    current = 0;
    eof = true;
    column_by_name.clear();
    state = State::kBrowse;
    buffer.clear();
    modified.clear();
    buffer_loaded = false;
    indexes.clear();
    table_index.reset();
  }

  void CheckActive() const {
    if (!active) throw EDatabaseError(kClosedDataset);
  }

  int Column(const std::string& name) const {
    auto it = column_by_name.find(AsciiLower(name));
    if (it == column_by_name.end()) throw EDatabaseError("Field '" + name + "' not found");
    return it->second;
  }

  bool HasCurrent() const { return active && live_count > 0; }

  size_t RowCount() const { return rows.IsKeyset() ? rows.rowids.size() : rows.rows.size(); }

  std::optional<engine::JetKind> ColumnKind(int column) const {
    return rows.columns[static_cast<size_t>(column)].kind;
  }

  // The values of the row at `position`: from the snapshot, or read from the database by
  // rowid in a keyset, together with the rows that follow it. A keyset row deleted
  // meanwhile by someone else reads as Nulls.
  const std::vector<engine::Value>& Row(size_t position) const {
    if (!rows.IsKeyset()) return rows.rows[position];
    if (position < fetched_start || position - fetched_start >= fetched.size()) {
      // A walk to the next row reads a run of rows; a jump (Locate) reads the one row.
      const bool walking = fetched.empty() || position == fetched_start + fetched.size();
      fetched.clear();
      const size_t end = std::min(rows.rowids.size(), position + (walking ? kFetchRun : 1));
      db->FetchRows(rows, rows.rowids.Slice(position, end), &fetched);
      fetched_start = position;
      for (std::vector<engine::Value>& row : fetched) {
        if (row.empty()) row.assign(rows.columns.size(), engine::Value{});
      }
    }
    return fetched[position - fetched_start];
  }

  // Replaces the values of the row at `position` after a write (or adds the row at the
  // end, `position` == RowCount()).
  void SetRow(size_t position, std::vector<engine::Value> values) {
    if (rows.IsKeyset()) {
      if (position >= fetched_start && position - fetched_start < fetched.size()) {
        fetched[position - fetched_start] = std::move(values);
      } else if (position == fetched_start + fetched.size() && fetched.size() < kFetchRun) {
        fetched.push_back(std::move(values));
      } else {
        fetched.assign(1, std::move(values));
        fetched_start = position;
      }
    } else if (position == rows.rows.size()) {
      rows.rows.push_back(std::move(values));
    } else {
      rows.rows[position] = std::move(values);
    }
  }

  std::optional<size_t> NextLive(size_t from) const {
    for (size_t i = from; i < live.size(); ++i) {
      if (live[i]) return i;
    }
    return std::nullopt;
  }
  std::optional<size_t> PreviousLive(size_t before) const {
    for (size_t i = before; i-- > 0;) {
      if (live[i]) return i;
    }
    return std::nullopt;
  }

  // --- Locate indexes ---------------------------------------------------------------

  Index& IndexFor(int column) {
    if (!SameFormats(index_formats, ProcessFormats())) {
      // Dates changed their text form: keys made before are stale.
      indexes.clear();
      index_formats = ProcessFormats();
    }
    auto it = indexes.find(column);
    if (it != indexes.end()) return it->second;
    Index& index = indexes[column];
    index.Reserve(live.size());
    if (!rows.IsKeyset() || rows.columns[static_cast<size_t>(column)].source.empty()) {
      for (size_t i = 0; i < live.size(); ++i) {
        if (live[i]) index.Add(KeyMark(Row(i)[column], column), i);
      }
      return index;
    }
    // A keyset reads the one column in runs, not whole rows. A row deleted meanwhile by
    // someone else reads as Null, as Row() shows it.
    std::vector<size_t> positions;
    std::vector<int64_t> wanted;
    std::vector<engine::Value> values;
    for (size_t start = 0; start < live.size(); start += kIndexRun) {
      positions.clear();
      wanted.clear();
      for (size_t i = start; i < std::min(live.size(), start + kIndexRun); ++i) {
        if (!live[i]) continue;
        positions.push_back(i);
        wanted.push_back(rows.rowids[i]);
      }
      db->FetchColumn(rows, static_cast<size_t>(column), wanted, &values);
      for (size_t k = 0; k < positions.size(); ++k) {
        index.Add(KeyMark(values[k], column), positions[k]);
      }
    }
    return index;
  }

  LocateIndex::Mark KeyMark(const engine::Value& value, int column) const {
    return LocateIndex::MarkOf(engine::EqualityKey(value, ColumnKind(column)));
  }

  // The value in `column` of the row at `position` as the cursor shows it now. A keyset
  // reads the one value of a row it does not hold, leaving the rows it holds as they are:
  // a row the cursor has not reached is still read afresh when it gets there.
  engine::Value ValueAt(size_t position, int column) const {
    const bool held = position >= fetched_start && position - fetched_start < fetched.size();
    if (!rows.IsKeyset() || held || rows.columns[static_cast<size_t>(column)].source.empty()) {
      return Row(position)[column];
    }
    std::vector<engine::Value> values;
    db->FetchColumn(rows, static_cast<size_t>(column), {rows.rowids[position]}, &values);
    return std::move(values.front());
  }

  // The first live row whose value in `column` has the equality key `key`, by the
  // column's index.
  std::optional<size_t> FindFirst(int column, const std::string& key) {
    return IndexFor(column).First(LocateIndex::MarkOf(key), [&](size_t position) {
      return engine::EqualityKey(ValueAt(position, column), ColumnKind(column)) == key;
    });
  }

  // Keeps every index in step with a row whose values change from `before` to its
  // present values (`before` null: a new row; row dead: a deleted one).
  void Reindex(size_t position, const std::vector<engine::Value>* before) {
    for (auto& [column, index] : indexes) {
      std::optional<LocateIndex::Mark> old_mark;
      std::optional<LocateIndex::Mark> new_mark;
      if (before) old_mark = KeyMark((*before)[column], column);
      if (live[position]) new_mark = KeyMark(Row(position)[column], column);
      if (old_mark == new_mark) continue;
      if (old_mark) index.Remove(*old_mark, position);
      if (new_mark) index.Add(*new_mark, position);
    }
  }

  // --- Row writes -------------------------------------------------------------------

  // For each result column, the place among the base table's columns of the column it
  // shows, or -1 for a computed column or one the table lacks. Read once, on the first
  // write.
  const std::vector<int>& TableIndex() {
    if (!table_index) {
      std::vector<engine::ColumnInfo> columns = db->Columns(rows.table);
      std::vector<int> index(rows.columns.size(), -1);
      for (size_t i = 0; i < rows.columns.size(); ++i) {
        if (rows.columns[i].source.empty()) continue;
        const std::string name = AsciiLower(rows.columns[i].source);
        for (size_t k = 0; k < columns.size(); ++k) {
          if (AsciiLower(columns[k].name) == name) {
            index[i] = static_cast<int>(k);
            break;
          }
        }
      }
      table_index = std::move(index);
    }
    return *table_index;
  }

  // The modified fields of the buffer as the table's columns.
  std::vector<std::pair<std::string, engine::Value>> ModifiedFields() {
    const std::vector<int>& index = TableIndex();
    std::vector<std::pair<std::string, engine::Value>> fields;
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (!modified[i]) continue;
      if (index[i] < 0) {
        throw EDatabaseError("Field '" + rows.columns[i].name + "' cannot be modified");
      }
      fields.emplace_back(rows.columns[i].source, buffer[i]);
    }
    return fields;
  }

  // Makes the buffer of the row in edit state hold the row's values under the fields set
  // so far.
  void LoadBuffer() {
    if (buffer_loaded) return;
    const std::vector<engine::Value>& row = Row(current);
    for (size_t i = 0; i < buffer.size(); ++i) {
      if (!modified[i]) buffer[i] = row[i];
    }
    buffer_loaded = true;
  }

  // The saved row as the result shows it: the table's values as the write stored them
  // (defaults, counters, converted types), the buffer's for result columns of no table.
  std::vector<engine::Value> Refreshed(std::vector<engine::Value> stored) {
    const std::vector<int>& index = TableIndex();
    std::vector<engine::Value> row(buffer.size());
    for (size_t i = 0; i < row.size(); ++i) {
      if (index[i] >= 0 && static_cast<size_t>(index[i]) < stored.size()) {
        row[i] = std::move(stored[index[i]]);
      } else {
        LoadBuffer();
        row[i] = buffer[i];
      }
    }
    return row;
  }

  // Whether the buffer sets a field that a Locate index is kept for.
  bool ModifiesIndexedField() const {
    for (const auto& entry : indexes) {
      if (modified[static_cast<size_t>(entry.first)]) return true;
    }
    return false;
  }

  // One attempt to save the row in edit or insert state. Throws on failure, changing
  // nothing in the database or the result.
  void SaveOnce() {
    auto fields = ModifiedFields();
    std::vector<engine::Value> stored;
    if (state == State::kEdit) {
      int64_t rowid = rows.rowids[current];
      // The indexes follow the fields the save sets; the others keep their values. Their
      // old keys are read before the write.
      std::optional<std::vector<engine::Value>> before;
      if (ModifiesIndexedField()) before = Row(current);
      if (fields.empty()) {
        LoadBuffer();
      } else {
        db->UpdateRow(rows.table, rowid, fields, &stored);
      }
      SetRow(current, fields.empty() ? buffer : Refreshed(std::move(stored)));
      if (before) Reindex(current, &*before);
    } else {
      int64_t rowid = db->InsertRow(rows.table, fields, &stored);
      const size_t position = RowCount();
      SetRow(position, Refreshed(std::move(stored)));
      rows.rowids.push_back(rowid);
      live.push_back(1);
      ++live_count;
      current = position;
      eof = false;
      Reindex(current, nullptr);
    }
  }

  void LeaveEditState() {
    state = State::kBrowse;
    buffer.clear();
    modified.clear();
    buffer_loaded = false;
  }
};

// ---------------------------------------------------------------------------------------
// The query.

TADOQuery::TADOQuery() : impl_(std::make_unique<Impl>()) {}
TADOQuery::~TADOQuery() = default;

void TADOQuery::SetConnectionString(const std::string& text) {
  if (impl_->active) {
    throw EDatabaseError("Cannot change the connection of an open dataset");
  }
  if (text != connection_string_) {
    impl_->db.reset();  // the next ExecSQL or Open opens the newly named database
    impl_->db_connection.clear();
  }
  connection_string_ = text;
}

void TADOQuery::SetParameter(const std::string& name, const engine::Value& value) {
  const std::string sql = SQL.Text();
  if (sql != impl_->params_sql) {
    impl_->param_values.clear();
    impl_->params_sql = sql;
  }
  std::string key = AsciiLower(name);
  if (!key.empty() && key[0] == ':') key.erase(0, 1);
  for (const std::string& known : impl_->ParameterNames(sql)) {
    if (AsciiLower(known) == key) {
      impl_->param_values[key] = value;
      return;
    }
  }
}

void TADOQuery::Close() { impl_->Reset(); }

bool TADOQuery::Active() const { return impl_->active; }

int TADOQuery::ExecSQL() {
  if (impl_->active) throw EDatabaseError("ExecSQL needs a closed query");
  impl_->Connect(connection_string_);
  const std::string sql = SQL.Text();
  try {
    int64_t affected = impl_->db->Execute(sql, impl_->BuildParams(sql));
    return static_cast<int>(std::min<int64_t>(affected, INT32_MAX));
  } catch (const std::exception& e) {
    impl_->Fail("ExecSQL", e);
  }
}

void TADOQuery::Open() {
  if (impl_->active) return;
  impl_->Connect(connection_string_);
  const std::string sql = SQL.Text();
  engine::RowSet rows;
  try {
    rows = impl_->db->QueryKeys(sql, impl_->BuildParams(sql));
  } catch (const std::exception& e) {
    impl_->Fail("Open", e);
  }
  impl_->Reset();
  impl_->rows = std::move(rows);
  if (!impl_->rows.IsKeyset() && impl_->rows.rowids.size() != impl_->rows.rows.size()) {
    impl_->rows.table.clear();
  }
  impl_->live.assign(impl_->RowCount(), 1);
  impl_->live_count = impl_->RowCount();
  for (size_t i = 0; i < impl_->rows.columns.size(); ++i) {
    impl_->column_by_name.emplace(AsciiLower(impl_->rows.columns[i].name), static_cast<int>(i));
  }
  impl_->index_formats = ProcessFormats();
  impl_->active = true;
  impl_->current = 0;
  impl_->eof = impl_->live_count == 0;
}

int TADOQuery::RecordCount() const {
  impl_->CheckActive();
  return static_cast<int>(impl_->live_count);
}

// Moving the cursor first saves a row in edit or insert state, as the class library does.
void TADOQuery::First() {
  impl_->CheckActive();
  if (impl_->state != Impl::State::kBrowse) Post();
  auto first = impl_->NextLive(0);
  impl_->current = first.value_or(0);
  impl_->eof = !first;
}

void TADOQuery::Next() {
  impl_->CheckActive();
  if (impl_->state != Impl::State::kBrowse) Post();
  if (impl_->live_count == 0) return;
  auto next = impl_->NextLive(impl_->current + 1);
  if (next) {
    impl_->current = *next;
  } else {
    impl_->eof = true;
  }
}

void TADOQuery::Last() {
  impl_->CheckActive();
  if (impl_->state != Impl::State::kBrowse) Post();
  auto last = impl_->PreviousLive(impl_->live.size());
  impl_->current = last.value_or(0);
  impl_->eof = true;
}

bool TADOQuery::Eof() const {
  impl_->CheckActive();
  return impl_->eof;
}

TField TADOQuery::FieldByName(const std::string& name) {
  impl_->CheckActive();
  return TField(*this, impl_->Column(name));
}

bool TADOQuery::HasField(const std::string& name) const {
  return impl_->active && impl_->column_by_name.count(AsciiLower(name)) > 0;
}

int TADOQuery::FieldCount() const {
  impl_->CheckActive();
  return static_cast<int>(impl_->rows.columns.size());
}

TField TADOQuery::Fields(int index) {
  impl_->CheckActive();
  if (index < 0 || index >= FieldCount()) throw EDatabaseError("Field index out of range");
  return TField(*this, index);
}

bool TADOQuery::Locate(const std::string& field, const engine::Value& value) {
  impl_->CheckActive();
  int column = impl_->Column(field);
  if (impl_->state != Impl::State::kBrowse) Post();
  std::optional<size_t> found =
      impl_->FindFirst(column, engine::EqualityKey(value, impl_->ColumnKind(column)));
  if (!found) return false;
  impl_->current = *found;
  impl_->eof = false;
  return true;
}

void TADOQuery::Edit() {
  impl_->CheckActive();
  if (impl_->state == Impl::State::kEdit) return;
  if (impl_->state == Impl::State::kInsert) Post();
  if (impl_->rows.table.empty()) throw EDatabaseError("The result cannot be changed");
  if (impl_->live_count == 0) throw EDatabaseError("Cannot edit: the result has no rows");
  impl_->buffer.assign(impl_->rows.columns.size(), engine::Value{});
  impl_->modified.assign(impl_->buffer.size(), 0);
  impl_->buffer_loaded = false;
  impl_->state = Impl::State::kEdit;
}

void TADOQuery::Append() {
  impl_->CheckActive();
  if (impl_->state != Impl::State::kBrowse) Post();
  if (impl_->rows.table.empty()) throw EDatabaseError("The result cannot be changed");
  impl_->buffer.assign(impl_->rows.columns.size(), engine::Value{});
  impl_->modified.assign(impl_->buffer.size(), 0);
  impl_->buffer_loaded = true;
  impl_->state = Impl::State::kInsert;
}

void TADOQuery::Delete() {
  impl_->CheckActive();
  if (impl_->state == Impl::State::kInsert) {  // the new row was never stored
    impl_->LeaveEditState();
    return;
  }
  impl_->LeaveEditState();
  if (impl_->rows.table.empty()) throw EDatabaseError("The result cannot be changed");
  if (impl_->live_count == 0) throw EDatabaseError("Cannot delete: the result has no rows");
  size_t position = impl_->current;
  std::vector<engine::Value> before = impl_->Row(position);
  try {
    impl_->db->DeleteRow(impl_->rows.table, impl_->rows.rowids[position]);
  } catch (const std::exception& e) {
    impl_->Fail("Delete", e);
  }
  impl_->live[position] = 0;
  --impl_->live_count;
  impl_->Reindex(position, &before);
  // The row after the deleted one becomes current; after the last row, the one before it.
  if (auto next = impl_->NextLive(position + 1)) {
    impl_->current = *next;
    impl_->eof = false;
  } else {
    impl_->current = impl_->PreviousLive(position).value_or(0);
    impl_->eof = true;
  }
}

void TADOQuery::Post() {
  impl_->CheckActive();
  if (impl_->state == Impl::State::kBrowse) return;
  for (int attempt = 0;; ++attempt) {
    try {
      impl_->SaveOnce();
      impl_->LeaveEditState();
      return;
    } catch (const std::exception& e) {
      EDatabaseError error(std::string("Post failed: ") + e.what());
      TDataAction action = TDataAction::daFail;
      if (OnPostError) {
        try {
          OnPostError(*this, error, action);
        } catch (...) {
          impl_->LeaveEditState();
          throw;
        }
      }
      if (action == TDataAction::daRetry && attempt < kMaxPostRetries) continue;
      impl_->LeaveEditState();
      if (action == TDataAction::daAbort) throw EAbort();
      throw error;
    }
  }
}

void TADOQuery::BeginTrans() {
  impl_->Connect(connection_string_);
  try {
    impl_->db->BeginTransaction();
  } catch (const std::exception& e) {
    impl_->Fail("BeginTrans", e);
  }
}

// Ends the open transaction of the query's database by `end` (commit or rollback).
void TADOQuery::EndTrans(const char* operation, void (engine::Database::*end)()) {
  if (!impl_->db) throw EDatabaseError(std::string(operation) + " failed: no transaction is open");
  try {
    (impl_->db.get()->*end)();
  } catch (const std::exception& e) {
    impl_->Fail(operation, e);
  }
}

void TADOQuery::CommitTrans() { EndTrans("CommitTrans", &engine::Database::CommitTransaction); }

void TADOQuery::RollbackTrans() {
  EndTrans("RollbackTrans", &engine::Database::RollbackTransaction);
}

void TADOQuery::BeginRowBatch() {
  if (!impl_->active) impl_->Connect(connection_string_);
  impl_->db->BeginRowBatch();
}

void TADOQuery::EndRowBatch() {
  if (!impl_->db) return;
  try {
    impl_->db->EndRowBatch();
  } catch (const std::exception& e) {
    impl_->Fail("Commit", e);
  }
}

// ---------------------------------------------------------------------------------------
// The field.

std::string TField::AsString() const {
  TADOQuery::Impl& impl = query_->impl();
  impl.CheckActive();
  if (impl.state != TADOQuery::Impl::State::kBrowse) {
    impl.LoadBuffer();
    return FieldText(impl.buffer[index_]);
  }
  if (!impl.HasCurrent()) return "";
  return FieldText(impl.Row(impl.current)[index_]);
}

engine::Value TField::Value() const {
  TADOQuery::Impl& impl = query_->impl();
  impl.CheckActive();
  if (impl.state != TADOQuery::Impl::State::kBrowse) {
    impl.LoadBuffer();
    return impl.buffer[index_];
  }
  if (!impl.HasCurrent()) return engine::Value{};
  return impl.Row(impl.current)[index_];
}

void TField::SetAsString(const std::string& text) {
  TADOQuery::Impl& impl = query_->impl();
  impl.CheckActive();
  if (impl.state == TADOQuery::Impl::State::kBrowse) throw EDatabaseError(kNotEditing);
  impl.buffer[index_] = engine::Value{text};
  impl.modified[index_] = 1;
}

const std::string& TField::FieldName() const { return query_->impl().rows.columns[index_].name; }

// ---------------------------------------------------------------------------------------
// The table.

TADOTable::TADOTable() = default;
TADOTable::~TADOTable() = default;

void TADOTable::SetConnectionString(const std::string& text) {
  if (active_) throw EDatabaseError("Cannot change the connection of an open dataset");
  connection_string_ = text;
}

// Reads the table's field list and lets the database go again: the table component is
// only asked about its fields.
void TADOTable::Open() {
  if (active_) return;
  if (table_name_.empty()) throw EDatabaseError("Cannot open table: no table name");
  std::unique_ptr<engine::Database> db = OpenDatabase(connection_string_);
  std::vector<engine::ColumnInfo> columns;
  try {
    columns = db->Columns(table_name_);
  } catch (const std::exception& e) {
    throw EDatabaseError("Cannot open table " + table_name_ + ": " + e.what());
  }
  fields_.clear();
  for (const auto& c : columns) fields_.push_back(c.name);
  active_ = true;
}

void TADOTable::Close() {
  active_ = false;
  fields_.clear();
}

bool TADOTable::FindField(const std::string& name) const {
  const std::string key = AsciiLower(name);
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const std::string& f) { return AsciiLower(f) == key; });
}

}  // namespace platform
