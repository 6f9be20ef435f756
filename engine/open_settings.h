// The settings every connection gets when it opens a file, as SQLite advises for files that
// come from elsewhere: an application directory that every user may write, a damaged disk,
// another tool. The statements the engine runs need none of what they switch off.
#ifndef VANDREL_ENGINE_OPEN_SETTINGS_H_
#define VANDREL_ENGINE_OPEN_SETTINGS_H_

#include <chrono>

#include <sqlite3.h>

namespace engine {

// How long one statement may run before it is stopped: far beyond any statement of a run,
// on any installation, so that only a statement that would never end (or end in hours)
// meets it.
inline constexpr std::chrono::minutes kStatementTimeLimit{10};

// Applies the settings to the fresh connection `db`:
//   - no trigger runs (the dialect has none; a file's trigger could delete what a statement
//     writes, or never end);
//   - defensive mode (no writes to the catalogue or other ways to damage the file by
//     statements) and an untrusted schema (the file's schema may call only functions that
//     are harmless, such as the engine's own);
//   - limits on the length of a value and of a statement's text;
//   - a statement that runs longer than the time limit is stopped, and fails with the
//     error "interrupted" as any failed statement does.
void ApplyOpenSettings(sqlite3* db);

// Lets the engine's own catalogue rewrite (a column widened in place) past defensive mode
// for as long as it lives.
class OwnCatalogueWrite {
 public:
  explicit OwnCatalogueWrite(sqlite3* db);
  ~OwnCatalogueWrite();
  OwnCatalogueWrite(const OwnCatalogueWrite&) = delete;
  OwnCatalogueWrite& operator=(const OwnCatalogueWrite&) = delete;

 private:
  sqlite3* db_;
};

// The time limit of statements from now on, for every connection of this thread; for
// tests, which cannot wait minutes. Returns the limit it replaces.
std::chrono::milliseconds SetStatementTimeLimitForTesting(std::chrono::milliseconds limit);

// Whether connections opened from now on on this thread run a file's triggers; for tests
// that put a trigger into a file to refuse a write at a chosen point, as a full disk or a
// read-only file would. Off unless a test turns it on. Returns the setting it replaces.
bool SetTriggersForTesting(bool run);

}  // namespace engine

#endif  // VANDREL_ENGINE_OPEN_SETTINGS_H_
