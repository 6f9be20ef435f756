// The settings of every opened connection (see open_settings.h). The statement time limit
// is kept per thread: SQLite reports the start of each statement (a trace event), and its
// progress callback, called every few thousand steps of the running statement, stops it
// once the limit has passed since that start. A connection is used by one thread at a
// time, and one statement runs at a time on a thread, so one start time per thread is the
// start of the statement that is running.
#include "engine/open_settings.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// The most a value (text or blob) or a statement's text may hold.
constexpr int kMaxValueBytes = 64 * 1024 * 1024;
constexpr int kMaxStatementBytes = 16 * 1024 * 1024;
// Virtual machine steps between two looks at the clock.
constexpr int kStepsBetweenChecks = 4096;

struct StatementClock {
  Clock::time_point started = Clock::now();
  std::chrono::milliseconds limit = kStatementTimeLimit;
  bool triggers = false;  // see SetTriggersForTesting
};

StatementClock& ThisThreadsClock() {
  thread_local StatementClock clock;
  return clock;
}

int OnTrace(unsigned event, void*, void*, void*) {
  if (event == SQLITE_TRACE_STMT) ThisThreadsClock().started = Clock::now();
  return 0;
}

int OnProgress(void*) {
  const StatementClock& clock = ThisThreadsClock();
  return Clock::now() - clock.started > clock.limit ? 1 : 0;
}

}  // namespace

void ApplyOpenSettings(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, ThisThreadsClock().triggers ? 1 : 0,
                    nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes);
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  sqlite3_progress_handler(db, kStepsBetweenChecks, OnProgress, nullptr);
}

OwnCatalogueWrite::OwnCatalogueWrite(sqlite3* db) : db_(db) {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
}

OwnCatalogueWrite::~OwnCatalogueWrite() {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

std::chrono::milliseconds SetStatementTimeLimitForTesting(std::chrono::milliseconds limit) {
  const std::chrono::milliseconds old = ThisThreadsClock().limit;
  ThisThreadsClock().limit = limit;
  return old;
}

bool SetTriggersForTesting(bool run) {
  const bool old = ThisThreadsClock().triggers;
  ThisThreadsClock().triggers = run;
  return old;
}

}  // namespace engine
