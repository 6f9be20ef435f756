// The run's events in the run trace (platform/trace.h), in the run's own words: the steps,
// the connections, each statement with its parameters and outcome, what each guard does
// with a failure, and how the run ends. Every function here does nothing when the trace is
// off; the callers that would build a text first test platform::Tracing().
//
// A connection is recorded by its database file and whether it carries a password, never
// by its connection string. The password itself enters no traced text (the engine's
// failures never quote it), so nothing is starred out: a line that would otherwise show
// which words the password is made of reads the same whatever the password is.
#ifndef VANDREL_UPGRADE_RUN_TRACE_H_
#define VANDREL_UPGRADE_RUN_TRACE_H_

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/value.h"
#include "upgrade/runner.h"

namespace upgrade {

// A value as the trace shows it, in the dialect's literal forms: Null, 12, 3.5, 'text'
// (quotes doubled), True, #2010-01-01 00:00:00#.
std::string TraceValue(const engine::Value& value);

// "step <name>", before the step runs.
void TraceStep(std::string_view name);

// "connect <component> to <file>" with what the suffix says of the password.
void TraceConnect(std::string_view component, std::string_view suffix);

// Runs `execute`, the execute of `text` with `parameters`, and records the statement with
// its outcome: the rows affected, or the failure's message (the failure then goes on to
// the guard, which records what it does with it). Returns what `execute` returns.
int TraceExecute(const std::string& text, std::initializer_list<Parameter> parameters,
                 const std::function<int()>& execute);

// The same for the open of a select.
void TraceOpen(const std::string& text, const std::function<void()>& open);

// "end of run" lines of HaltRun and FinishRun.
void TraceHaltRun();
void TraceFinishRun(bool relaunch);

// The failure being handled left the run outside any guard. REQUIRES: called from a catch
// block.
void TraceRunEnded();

}  // namespace upgrade

#endif  // VANDREL_UPGRADE_RUN_TRACE_H_
