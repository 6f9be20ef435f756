// The upgrade run's statement runner: connection strings, the guarded statement forms
// (own guard, block, probe) and the two ways a run ends (HaltRun, FinishRun).
//
// Guards discard every failure silently: the run cannot tell a change that is already
// present from one that failed, so one fixed list of statements serves every age of
// installation. What stands outside a guard propagates to the timer that runs the step.
#ifndef VANDREL_UPGRADE_RUNNER_H_
#define VANDREL_UPGRADE_RUNNER_H_

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/value.h"
#include "platform/ado/ado.h"
#include "platform/form_control.h"
#include "upgrade/process_state.h"

namespace upgrade {

// Values of the build and start-up settings that the statements embed.
struct RunSettings {
  std::string backup_password;    // password of backup.dba; never logged or shown
  std::string template_base_url;  // https address ending in a slash
};

// Everything one run shares between its steps. The components belong to Form1; `state`
// is the process's (AppDir, StartParam, and SkipLaunch, which only HaltRun sets).
struct Run {
  platform::TADOQuery& ADOQuery1;
  platform::TADOQuery& ADOQuery2;
  platform::TADOTable& ADOTable1;
  ProcessState& state;
  platform::FormControl& form;
  const RunSettings& settings;
};

// A value for a connection string: as it is, or in double quotes (a quote inside doubled)
// when it holds a ';' or a quote or begins or ends with a blank, so that the components
// read back exactly the value given.
std::string ConnectionValue(std::string_view value);

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + app_dir + suffix, where the data source
// (app_dir and the suffix's file name, up to its first ';') is one ConnectionValue.
std::string JetConnectionString(std::string_view app_dir, std::string_view suffix);

// The suffix that names backup.dba with its password (a ConnectionValue).
std::string BackupSuffix(const Run& run);

// True in the start modes that relaunch the main application (start_mode::Relaunches).
bool RelaunchMode(const Run& run);

// Closes the component, then assigns the connection string for app_dir + suffix.
// Not guarded.
void ConnectDatabase(platform::TADOQuery& query, const Run& run, std::string_view suffix);
void ConnectDatabase(platform::TADOTable& table, const Run& run, std::string_view suffix);

// A named parameter of a statement (":name" in its text) and its value.
struct Parameter {
  std::string name;
  engine::Value value;
};

// Close, clear the SQL text, add `text`, give each parameter its value, execute; not
// guarded. Returns the rows affected.
int Execute(platform::TADOQuery& query, const std::string& text,
            std::initializer_list<Parameter> parameters = {});

// Close, clear the SQL text, add `text`, give each parameter its value, open; not guarded.
void OpenQuery(platform::TADOQuery& query, const std::string& text,
               std::initializer_list<Parameter> parameters = {});

// Execute under its own guard on ADOQuery1. Returns whether it succeeded; callers of the
// plain statement lists ignore it.
bool RunStatement(const Run& run, const std::string& text);

// RunStatement with the named parameter set to `value` before the execute. With
// `affected`, the rows the statement changed are stored there when it succeeds.
bool RunParamStatement(const Run& run, const std::string& text, const std::string& name,
                       const engine::Value& value, int* affected = nullptr);

// Sets SkipLaunch; hands over to the relaunch controller in the relaunch modes, asks the
// application to terminate otherwise. The caller then ends the run at once.
void HaltRun(const Run& run);

// The normal end of a run: hand over in the relaunch modes, terminate otherwise.
void FinishRun(const Run& run);

// Execute under a guard whose handler is HaltRun. Returns false after HaltRun.
bool RunProbeStatement(const Run& run, const std::string& text);

// What a guard does with the failure it catches.
enum class GuardAction {
  kWentOn,      // RunStatement: the run goes on after the statement
  kBlockEnded,  // a guarded block: the rest of the block is skipped
  kRunHalted,   // a probe: HaltRun follows
};

// Records in the run trace the failure being handled and what the guard does with it.
// Nothing when the trace is off. REQUIRES: called from a catch block.
void TraceGuardedFailure(GuardAction action);

// Runs `block` under one guard that discards its failure silently (only the run trace
// records it). Returns whether the block ran to its end.
template <typename Block>
bool Guarded(Block&& block, GuardAction action) {
  try {
    block();
    return true;
  } catch (...) {
    TraceGuardedFailure(action);
    return false;
  }
}

// Runs `block` under one guard: the first failure ends the block silently.
// Returns whether the block ran to its end.
template <typename Block>
bool GuardedBlock(Block&& block) {
  return Guarded(std::forward<Block>(block), GuardAction::kBlockEnded);
}

// Runs `work` with the row writes of `query`'s database, and its statements that write
// rows of that file alone, in one batch (TADOQuery::BeginRowBatch) committed when `work`
// ends, however it ends: one commit instead of one a row or a statement. A failed write
// still undoes only itself.
template <typename Work>
void InRowBatch(platform::TADOQuery& query, Work&& work) {
  query.BeginRowBatch();
  try {
    work();
  } catch (...) {
    query.EndRowBatch();
    throw;
  }
  query.EndRowBatch();
}

// How one statement of a step's list is guarded.
enum class Guard {
  kOwn,        // RunStatement: its failure is ignored
  kBlock,      // one guarded block with its neighbours of the same block number
  kProbe,      // RunProbeStatement: its failure halts the run
  kUnguarded,  // its failure leaves the run
};

// When a statement runs at all.
enum class When {
  kAlways,
  kRelaunchOnly,   // only in the relaunch modes (start_mode::Relaunches)
  kOrderHasSaddr,  // only when table shou of order.dba has a field saddr
};

// The values of the run that a statement's text names, filled in as the statement runs.
inline constexpr std::string_view kAppDirField = "<AppDir>";  // in an "in '...'" clause
inline constexpr std::string_view kTemplateBaseUrlField = "<TemplateBaseUrl>";

// One statement of a step's list. Every step writes its list in this one form: a constant
// table in run order, `text` as the statement stands, with kAppDirField where it names
// AppDir ("in '<AppDir>report.dbn'") and kTemplateBaseUrlField where it embeds the
// template base URL. Both are filled in with their single quotes doubled, so a value can
// never end the quoted text it stands in.
struct Statement {
  Guard guard;
  When when;
  std::string_view text;
  int block = 0;  // for kBlock: statements with equal numbers that stand together
};

// A statement's text with the run's values in place of its fields.
std::string StatementText(const Run& run, std::string_view text);

// Runs a list on ADOQuery1 in order, each under its guard. `order_has_saddr` is what the
// order table probe found, for the statements of When::kOrderHasSaddr. Returns false when
// a probe failed and the run was halted; an unguarded failure propagates.
bool RunStatements(const Run& run, std::span<const Statement> statements,
                   bool order_has_saddr = false);

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_RUNNER_H_
