// Order history tidy-up: the last database step of the run. It deletes old printed-out
// orders (outb 2, printed before 2010) from order.dba, then moves old orders from
// backup.dba into order.dba: a copy into order.dba followed by a deletion from backup.dba,
// both selecting the rows printed before the cut-off or whose print time, as text, equals
// their creation time.
//
// The move never loses an order. The copy is one statement, so it adds all its rows to
// order.dba or none; the deletion runs only after the copy succeeded, so a failed copy
// leaves backup.dba as it was. Between the two statements every moved row is in both
// databases: a process killed there leaves copies, never a gap, and the next run copies
// those rows again before deleting them from backup.dba.
#include <string>

#include "platform/format_settings.h"
#include "upgrade/external_db.h"
#include "upgrade/steps.h"

namespace upgrade {

namespace {

// The cut-off as the run's date formats read it; converted afresh for every statement.
constexpr const char* kCutOff = "2010-01-01 00:00:00";

}  // namespace

void TidyOrderHistory(const Run& run) {
  // Step 1, not guarded: a failure here (or of the conversion) leaves the run.
  platform::TADOQuery& query = run.ADOQuery1;
  Execute(query, "delete from shou where printime<:star and outb=2",
          {{"star", platform::StrToDateTime(kCutOff)}});

  // Step 2: from here on the statements run against backup.dba.
  ConnectDatabase(query, run, BackupSuffix(run));

  // Steps 3 and 4, each guarded. The deletion only follows a copy that took effect.
  const std::string condition =
      " where printime<:star or format(printime,'yyyy-MM-dd HH:mm:ss')=creatime";
  bool copied = false;
  GuardedBlock([&] {
    copied = RunParamStatement(run,
                               "insert into shou in '" + InClauseDir(run.state.AppDir) +
                                   "order.dba' select * from shou" + condition,
                               "star", platform::StrToDateTime(kCutOff));
  });
  if (!copied) return;
  GuardedBlock([&] {
    RunParamStatement(run, "delete from shou" + condition, "star",
                      platform::StrToDateTime(kCutOff));
  });
}

}  // namespace upgrade
