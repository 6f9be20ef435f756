// Order history tidy-up: the last database step of the run. It deletes old printed-out
// orders (outb 2, printed before 2010) from order.dba, then moves old orders from
// backup.dba into order.dba: a copy into order.dba followed by a deletion from backup.dba,
// both selecting the rows printed before the cut-off or whose print time, as text, equals
// their creation time.
//
// The move converges: whatever an earlier run left behind (ended between the copy and
// the deletion, or a deletion refused by a full disk or a read-only backup.dba), one
// complete run leaves every order exactly once, in order.dba when it is due to move.
//   - With the counter key 编号, a copy that meets rows order.dba already holds fails as a
//     whole. The move then settles those rows: a due backup row whose key order.dba holds
//     with the same contents was copied by an earlier run, and is deleted from backup.dba;
//     a key that order.dba gives to a different order keeps that backup row where it is,
//     untouched, and the copy and the deletion pass it over, so one clash never holds up
//     the other rows. The copy is then tried again.
//   - Without a key nothing refuses a second copy, so the move marks itself in backup.dba
//     (the table shou_moving) before the copy and clears the mark after the deletion. A
//     run that finds the mark compares whole rows first: every due backup row that equals
//     a due order.dba row (as a multiset, by hash) was copied and is deleted.
// Every statement is one atomic change, and the deletion only follows a copy that took
// effect, so a failure or a kill at any point leaves each order in one database or both,
// never in neither. The comparisons read each side once, and only after an interruption
// or a clash; an undisturbed move is the plain copy and deletion.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/format_settings.h"
#include "platform/trace.h"
#include "upgrade/external_db.h"
#include "upgrade/run_trace.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

// The cut-off as the run's date formats read it; converted afresh for every statement.
constexpr const char* kCutOff = "2010-01-01 00:00:00";

// The rows due to move, as the where clause of the copy and the deletion.
constexpr const char* kDue =
    " where (printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime)";

// The counter key of shou in both databases.
constexpr const char* kKey = "编号";

// order.dba as ADOQuery2, free since the postal codes, reads it when rows are compared.
constexpr const char* kOrderSuffix = "order.dba;Jet OLEDB:Database Password=";

// The mark of a move under way, in backup.dba, for tables without the key.
constexpr const char* kMoving = "shou_moving";

engine::Value CutOff() { return platform::StrToDateTime(kCutOff); }

// One value in a form that tells every value of every kind apart, for hashing rows.
void AppendValue(std::string& out, const engine::Value& value) {
  out += static_cast<char>('0' + value.index());
  std::string text;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    text = std::to_string(*i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    text.assign(reinterpret_cast<const char*>(d), sizeof *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  } else if (const auto* b = std::get_if<bool>(&value)) {
    text = *b ? "1" : "0";
  } else if (const auto* t = std::get_if<engine::DateTime>(&value)) {
    for (int part : {t->year, t->month, t->day, t->hour, t->minute, t->second}) {
      text += std::to_string(part) + ' ';
    }
  }
  out += std::to_string(text.size()) + ':' + text;
}

// The current row of `query` as one comparable text: the fields named `names`, in that
// order. Empty when `query` lacks one of them (such a row equals nothing).
std::string RowKey(platform::TADOQuery& query, const std::vector<std::string>& names) {
  std::string key;
  for (const std::string& name : names) {
    if (!query.HasField(name)) return std::string();
    AppendValue(key, query.FieldByName(name).Value());
  }
  return key;
}

std::vector<std::string> FieldNames(platform::TADOQuery& query) {
  std::vector<std::string> names;
  for (int i = 0; i < query.FieldCount(); ++i) names.push_back(query.Fields(i).FieldName());
  return names;
}

std::string KeyList(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ",") + key;
  return list;
}

void OpenDue(platform::TADOQuery& query, const std::string& columns) {
  const std::string text = "select " + columns + " from shou" + kDue;
  query.Close();
  query.SQL.Clear();
  query.SQL.Add(text);
  query.SetParameter("star", CutOff());
  if (platform::Tracing()) {
    TraceOpen(text, [&] { query.Open(); });
  } else {
    query.Open();
  }
}

// The values of the key column over the open result of `query`, as decimal texts.
std::vector<std::string> KeysOf(platform::TADOQuery& query) {
  std::vector<std::string> keys;
  for (query.First(); !query.Eof(); query.Next()) {
    keys.push_back(query.FieldByName(kKey).AsString());
  }
  return keys;
}

// With the key: deletes from backup.dba (ADOQuery1) the due rows that order.dba
// (`order`) holds with the same key and contents, and returns the keys of due rows whose
// key order.dba gives to a different order.
std::vector<std::string> SettleKeyedRows(const Run& run, platform::TADOQuery& order) {
  platform::TADOQuery& backup = run.ADOQuery1;
  ConnectDatabase(order, run, kOrderSuffix);
  OpenDue(backup, kKey);
  const std::vector<std::string> due = KeysOf(backup);
  if (due.empty()) return {};
  const std::string with_keys = std::string("select * from shou where ") + kKey + " in (";
  OpenQuery(order, with_keys + KeyList(due) + ")");
  if (order.RecordCount() == 0) return {};

  // Only the due rows whose key order.dba holds are compared, column by column as
  // backup.dba names them (order.dba may have more columns).
  OpenQuery(backup, with_keys + KeyList(KeysOf(order)) + ")");
  const std::vector<std::string> names = FieldNames(backup);
  std::unordered_map<std::string, std::string> held;
  for (order.First(); !order.Eof(); order.Next()) {
    held[order.FieldByName(kKey).AsString()] = RowKey(order, names);
  }
  order.Close();
  std::vector<std::string> copied, clashing;
  for (backup.First(); !backup.Eof(); backup.Next()) {
    const std::string key = backup.FieldByName(kKey).AsString();
    (held.at(key) == RowKey(backup, names) ? copied : clashing).push_back(key);
  }
  backup.Close();
  if (!copied.empty()) {
    Execute(backup,
            std::string("delete from shou where ") + kKey + " in (" + KeyList(copied) + ")");
  }
  return clashing;
}

// Without the key: deletes from backup.dba (ADOQuery1) every due row that equals a due
// row of order.dba (`order`), each order.dba row answering for one backup row.
void SettleWholeRows(const Run& run, platform::TADOQuery& order) {
  platform::TADOQuery& backup = run.ADOQuery1;
  ConnectDatabase(order, run, kOrderSuffix);
  OpenDue(backup, "*");
  if (backup.RecordCount() == 0) return;
  OpenDue(order, "*");
  const std::vector<std::string> names = FieldNames(backup);
  std::unordered_map<std::string, int> held;
  for (order.First(); !order.Eof(); order.Next()) ++held[RowKey(order, names)];
  order.Close();
  backup.First();
  while (!backup.Eof()) {
    auto it = held.find(RowKey(backup, names));
    if (it == held.end() || it->second == 0) {
      backup.Next();
      continue;
    }
    --it->second;
    backup.Delete();  // the next row becomes current; after the last one, Eof
  }
  backup.Close();
}

}  // namespace

void TidyOrderHistory(const Run& run) {
  // Step 1, not guarded: a failure here (or of the conversion) leaves the run.
  platform::TADOQuery& query = run.ADOQuery1;
  Execute(query, "delete from shou where printime<:star and outb=2", {{"star", CutOff()}});

  // Step 2: from here on the statements run against backup.dba.
  ConnectDatabase(query, run, BackupSuffix(run));

  // Whether shou has the key, and for a table without it, whether an earlier move was
  // left unfinished. A backup.dba that cannot be read moves nothing.
  bool keyed = false;
  bool unfinished = false;
  if (!GuardedBlock([&] {
        OpenQuery(query, "select top 1 * from shou");
        keyed = query.HasField(kKey);
        query.Close();
      })) {
    return;
  }
  if (!keyed) {
    unfinished =
        GuardedBlock([&] { OpenQuery(query, std::string("select top 1 * from ") + kMoving); });
    query.Close();
    if (unfinished) {
      if (!GuardedBlock([&] { SettleWholeRows(run, run.ADOQuery2); })) return;
    } else {
      // With no row due, the copy and the deletion would change nothing and the mark
      // would only be written and cleared again: backup.dba is then left unwritten, as it
      // is on every run started again once the old orders have moved. A probe that cannot
      // be read leaves the move to run as usual.
      bool nothing_due = false;
      GuardedBlock([&] {
        OpenDue(query, "top 1 *");
        nothing_due = query.RecordCount() == 0;
      });
      query.Close();
      if (nothing_due) return;
      if (!RunStatement(run, std::string("create table ") + kMoving + " (started datetime)")) {
        return;  // without the mark a second copy could not be told from the first
      }
    }
  }

  // Steps 3 and 4, each guarded. The deletion only follows a copy that took effect, and
  // only one that copied rows: the deletion selects by the same condition in the same
  // table, which nothing changes in between, so after a copy of no row it would find none
  // and spare a second read of the whole table (the usual case of a run started again).
  int copied_rows = 0;
  auto copy = [&](const std::string& condition) {
    return RunParamStatement(run,
                             "insert into shou in '" + InClauseDir(run.state.AppDir) +
                                 "order.dba' select * from shou" + condition,
                             "star", CutOff(), &copied_rows);
  };
  std::string condition = kDue;
  bool copied = copy(condition);
  if (!copied && keyed) {
    std::vector<std::string> clashing;
    if (!GuardedBlock([&] { clashing = SettleKeyedRows(run, run.ADOQuery2); })) return;
    if (!clashing.empty()) {
      condition += std::string(" and ") + kKey + " not in (" + KeyList(clashing) + ")";
    }
    copied = copy(condition);
  }
  run.ADOQuery2.Close();
  if (!copied) return;
  if ((copied_rows == 0 ||
       RunParamStatement(run, "delete from shou" + condition, "star", CutOff())) &&
      !keyed) {
    RunStatement(run, std::string("drop table ") + kMoving);
  }
}

}  // namespace upgrade
