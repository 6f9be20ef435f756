// Order history tidy-up: the last database step of the run. It deletes old printed-out
// orders (outb 2, printed before 2010) from order.dba, then moves old orders from
// backup.dba into order.dba: a copy into order.dba followed by a deletion from backup.dba,
// both selecting the rows printed before the cut-off or whose print time, as text, equals
// their creation time.
//
// The copy and the deletion are one transaction over both files: they take effect
// together, and are on the disk together, or not at all. A kill, a power cut, a full disk
// or a read-only file at any instant therefore leaves every order once, in one database or
// the other, and the next run moves what is still due; there is nothing to recover and
// no row whose origin must be guessed (two orders can be equal in every column).
//
// With the counter key 编号, a copy that meets a key order.dba already holds fails, and
// with it the whole move. The move then settles the due rows with such keys: a due backup
// row whose key order.dba holds with the same contents was copied by an earlier version
// of the move, whose copy and deletion took effect apart, and is deleted from backup.dba;
// a key that order.dba gives to a different order keeps that backup row where it is,
// untouched. The keys order.dba holds are noted in backup.dba (shou_settled), which the
// comparison and the move read through a subquery, and the move is made again passing
// over them, so one clash never holds up the other rows.
#include <optional>
#include <string>
#include <vector>

#include "platform/format_settings.h"
#include "platform/trace.h"
#include "upgrade/external_db.h"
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

// The keys order.dba holds, noted in backup.dba while a clash is settled.
constexpr const char* kSettled = "shou_settled";

// order.dba as ADOQuery2 reads it when a clash is settled.
constexpr const char* kOrderSuffix = "order.dba;Jet OLEDB:Database Password=";

engine::Value CutOff() { return platform::StrToDateTime(kCutOff); }

// Opens `text`, a select with the parameter star, with the cut-off set.
void OpenWithCutOff(platform::TADOQuery& query, const std::string& text) {
  OpenQuery(query, text, {{"star", CutOff()}});
}

// order.dba as the move's statements name it, in an "in '...'" clause.
std::string OrderFile(const Run& run) { return "'" + InClauseDir(run.state.AppDir) + "order.dba'"; }

// The condition of a select from order.dba's shou that keeps the rows whose keys are keys
// of backup.dba's due rows.
std::string HeldKeys() {
  return std::string(" where ") + kKey + " in (select " + kKey + " from shou" + kDue + ")";
}

// Whether backup.dba (ADOQuery1) has a row due to move. A probe that cannot be read
// answers yes, and the move runs as usual.
bool AnythingDue(const Run& run) {
  bool nothing_due = false;
  GuardedBlock([&] {
    OpenWithCutOff(run.ADOQuery1, std::string("select top 1 * from shou") + kDue);
    nothing_due = run.ADOQuery1.RecordCount() == 0;
  });
  run.ADOQuery1.Close();
  return !nothing_due;
}

// Runs `work` as one transaction of `query`'s connection, committed at its end; a failure
// anywhere undoes all of it. Returns whether it was committed.
template <typename Work>
bool InTransaction(platform::TADOQuery& query, Work&& work) {
  bool open = false;
  const bool done = GuardedBlock([&] {
    platform::TraceEvent("begin a transaction");
    query.BeginTrans();
    open = true;
    work();
    open = false;  // a failed commit keeps nothing and ends the transaction itself
    query.CommitTrans();
    platform::TraceEvent("commit: done");
  });
  if (open) {
    query.Close();
    try {
      query.RollbackTrans();
    } catch (...) {
      // Nothing was committed, and the transaction is over either way.
    }
    platform::TraceEvent("roll back: nothing of the transaction is kept");
  }
  return done;
}

// The move on backup.dba (ADOQuery1), passing over the keys in shou_settled when
// `settled`: the copy into order.dba and the deletion from backup.dba as one transaction.
// A copy that moved no row is not followed by the deletion, whose same condition on the
// same table would find none.
bool Move(const Run& run, bool settled) {
  std::string condition = kDue;
  if (settled) {
    condition +=
        std::string(" and ") + kKey + " not in (select " + kKey + " from " + kSettled + ")";
  }
  platform::TADOQuery& backup = run.ADOQuery1;
  return InTransaction(backup, [&] {
    const int copied =
        Execute(backup, "insert into shou in " + OrderFile(run) + " select * from shou" + condition,
                {{"star", CutOff()}});
    if (copied > 0) Execute(backup, "delete from shou" + condition, {{"star", CutOff()}});
    if (settled) Execute(backup, std::string("drop table ") + kSettled);
  });
}

// One value in a form that tells every value of every kind apart, for comparing rows.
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
std::string RowText(platform::TADOQuery& query, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!query.HasField(name)) return std::string();
    AppendValue(text, query.FieldByName(name).Value());
  }
  return text;
}

// The key of the current row as a number; none for Null or a value that is not one.
std::optional<int64_t> KeyOf(platform::TADOQuery& query) {
  const engine::Value value = query.FieldByName(kKey).Value();
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
  return std::nullopt;
}

// The number a select of "count(*) as n" with the parameter star counts on backup.dba
// (ADOQuery1); none when it fails.
std::optional<int64_t> CountWithCutOff(const Run& run, const std::string& text) {
  std::optional<int64_t> count;
  GuardedBlock([&] {
    OpenWithCutOff(run.ADOQuery1, text);
    const engine::Value n = run.ADOQuery1.FieldByName("n").Value();
    if (const auto* i = std::get_if<int64_t>(&n)) count = *i;
  });
  run.ADOQuery1.Close();
  return count;
}

// Up to this many due rows whose key order.dba holds are looked up in order.dba one key at
// a time; more are compared by reading order.dba's table once in key order.
constexpr int64_t kFewHeld = 4096;

// With the key: deletes from backup.dba (ADOQuery1) the due rows that order.dba
// (ADOQuery2) holds with the same key and the same contents, column by column as
// backup.dba names them (order.dba may have more columns), of the rows the cursor of
// ADOQuery1 shows. Memory holds no more than the cursors' row keys; the deletions are
// committed together. ADOQuery2 is given back its connection, leaving order.dba free for
// the move. REQUIRES: ADOQuery1 open on due rows of backup.dba in key order.
void DeleteCopiedTwins(const Run& run, int64_t held) {
  platform::TADOQuery& backup = run.ADOQuery1;
  platform::TADOQuery& order = run.ADOQuery2;
  const std::string previous = order.ConnectionString();
  GuardedBlock([&] {
    if (backup.RecordCount() == 0) return;
    std::vector<std::string> names;
    for (int i = 0; i < backup.FieldCount(); ++i) names.push_back(backup.Fields(i).FieldName());
    ConnectDatabase(order, run, kOrderSuffix);
    const bool by_key = held <= kFewHeld;
    if (!by_key) OpenQuery(order, std::string("select * from shou order by ") + kKey);
    const std::string one = std::string("select * from shou where ") + kKey + "=:key";
    backup.BeginRowBatch();
    while (!backup.Eof()) {
      const std::optional<int64_t> key = KeyOf(backup);
      bool found = false;
      if (key && by_key) {
        OpenQuery(order, one, {{"key", *key}});
        found = !order.Eof();
      } else if (key) {
        while (!order.Eof() && KeyOf(order) < key) order.Next();
        found = !order.Eof() && KeyOf(order) == key;
      }
      if (found && RowText(order, names) == RowText(backup, names)) {
        backup.Delete();  // the next row becomes current; after the last one, Eof
      } else {
        backup.Next();
      }
    }
    backup.EndRowBatch();
  });
  backup.Close();
  order.Close();
  order.SetConnectionString(previous);
}

// The move with the key. Due rows whose keys order.dba already holds would make the copy
// fail as a whole: those copied by an earlier version of the move leave backup.dba, the
// others (a key order.dba gives to a different order) stay where they are, and the rest
// moves, passing over the keys noted in shou_settled. When every due row is held, nothing
// is left to move and nothing else is written: a run started again over rows that stay
// for good costs only a count and a look at those rows.
void MoveWithKey(const Run& run) {
  // How many of the due rows' keys order.dba holds (keys are unique on both sides).
  const std::optional<int64_t> held =
      CountWithCutOff(run, "select count(*) as n from shou in " + OrderFile(run) + HeldKeys());
  if (!held || *held == 0) {
    Move(run, false);
    return;
  }
  // The due rows in key order: no more of them than order.dba holds means none can move,
  // and they are the rows to compare.
  platform::TADOQuery& backup = run.ADOQuery1;
  const std::string due_rows = std::string("select * from shou") + kDue;
  const std::string in_key_order = std::string(" order by ") + kKey;
  bool movable = false;
  if (!GuardedBlock([&] {
        OpenWithCutOff(backup, due_rows + in_key_order);
        movable = backup.RecordCount() > *held;
      })) {
    backup.Close();
    return;
  }
  if (!movable) {
    DeleteCopiedTwins(run, *held);
    return;
  }
  backup.Close();
  GuardedBlock([&] { Execute(backup, std::string("drop table ") + kSettled); });
  const bool noted = GuardedBlock([&] {
    Execute(backup, std::string("create table ") + kSettled + " (" + kKey + " int)");
    Execute(backup,
            std::string("insert into ") + kSettled + " select " + kKey + " from shou in " +
                OrderFile(run) + HeldKeys(),
            {{"star", CutOff()}});
    OpenWithCutOff(backup, due_rows + " and " + kKey + " in (select " + kKey + " from " + kSettled +
                               ")" + in_key_order);
  });
  if (noted) DeleteCopiedTwins(run, *held);
  if (!noted || !Move(run, true)) {
    backup.Close();
    GuardedBlock([&] { Execute(backup, std::string("drop table ") + kSettled); });
  }
}

}  // namespace

void TidyOrderHistory(const Run& run) {
  // Step 1, not guarded: a failure here (or of the conversion) leaves the run.
  platform::TADOQuery& query = run.ADOQuery1;
  Execute(query, "delete from shou where printime<:star and outb=2", {{"star", CutOff()}});

  // Step 2: from here on the statements run against backup.dba.
  ConnectDatabase(query, run, BackupSuffix(run));

  // Whether shou has the key. A backup.dba that cannot be read moves nothing.
  bool keyed = false;
  if (!GuardedBlock([&] {
        OpenQuery(query, "select top 1 * from shou");
        keyed = query.HasField(kKey);
        query.Close();
      })) {
    return;
  }
  // With no row due, the move would change nothing: backup.dba and order.dba are then
  // left unwritten, as they are on every run started again once the old orders have
  // moved.
  if (!AnythingDue(run)) return;

  // Steps 3 and 4, the copy and the deletion, as one.
  if (keyed) {
    MoveWithKey(run);
  } else {
    Move(run, false);
  }
  query.Close();
}

}  // namespace upgrade
