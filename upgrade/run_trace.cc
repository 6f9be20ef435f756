// The run's trace lines. A failed statement is recorded with its message; the guard that
// catches the failure then records only what it does, unless the failure came from
// somewhere else (a field, a post, a conversion), whose message it records itself.
#include "upgrade/run_trace.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/jet_types.h"
#include "platform/trace.h"

namespace upgrade {

namespace {

// The message of the last statement failure recorded, until a guard or the run's end
// takes it up.
std::string& RecordedFailure() {
  // One slot shared by Failed and UnrecordedFailure: Failed fills it with a statement's failure
  // message, and the next guard or the run's end reads it and clears it.
  static std::string message;
  return message;
}

// The message of the failure being handled.
std::string CurrentFailure() {
  // Rethrowing the active exception is how its message is read, so this must run inside a catch
  // block; with no exception being handled, `throw;` calls std::terminate.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a failure without a message";
  }
}

// ": <message>" for a failure not recorded yet; empty for the one a statement recorded.
std::string UnrecordedFailure() {
  std::string message = CurrentFailure();
  std::string& recorded = RecordedFailure();
  // The match is by message text alone, so a different failure with the same text also counts as
  // already recorded. The slot is cleared either way, so a later guard never matches an old
  // message.
  const bool known = message == recorded;
  recorded.clear();
  return known ? std::string() : ": " + message;
}

std::string ParameterText(std::initializer_list<Parameter> parameters) {
  if (parameters.size() == 0) return std::string();
  std::string text = "  {";
  for (const Parameter& parameter : parameters) {
    // After the opening "  {" (3 characters) the text only grows once a parameter is in, so this
    // adds a comma between parameters, never before the first: "  {:code='A', :n=1}".
    if (text.size() > 3) text += ", ";
    text += ":" + parameter.name + "=" + TraceValue(parameter.value);
  }
  return text + "}";
}

// Only exactly 1 takes the singular; 0 gives "0 rows".
std::string Rows(int rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

void Failed(const std::string& line) {
  std::string message = CurrentFailure();
  platform::RunTrace().Event(line + "  -> failed: " + message);
  RecordedFailure() = std::move(message);
}

}  // namespace

std::string TraceValue(const engine::Value& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return "Null"; }
    std::string operator()(int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const {
      char text[32];
      std::snprintf(text, sizeof text, "%.15g", d);
      // Fifteen digits are tried first, and seventeen only when they do not read back as the same
      // double. 0.1 stays "0.1", but 0.1+0.2 prints as "0.3", which reads back as a different
      // value, so it becomes "0.30000000000000004".
      if (std::strtod(text, nullptr) != d) std::snprintf(text, sizeof text, "%.17g", d);
      return text;
    }
    std::string operator()(const std::string& s) const {
      std::string text = "'";
      // Each single quote is doubled, as the literal form needs: it's becomes 'it''s'.
      for (char c : s) text += c == '\'' ? std::string("''") : std::string(1, c);
      return text + "'";
    }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(const engine::DateTime& t) const {
      return "#" + engine::IsoText(t) + "#";
    }
  };
  return std::visit(Visitor{}, value);
}

void TraceStep(std::string_view name) {
  if (platform::Tracing()) platform::RunTrace().Event("step " + std::string(name));
}

void TraceConnect(std::string_view component, std::string_view suffix) {
  if (!platform::Tracing()) return;
  constexpr std::string_view kClause = "Jet OLEDB:Database Password=";
  // The file is the suffix up to its first ';', or all of it when there is none. "order.dba;Jet
  // OLEDB:Database Password=" reads as file order.dba with an empty password, because the clause
  // ends the suffix.
  const std::string_view file = suffix.substr(0, suffix.find(';'));
  std::string line = "connect " + std::string(component) + " to " + std::string(file);
  const size_t clause = suffix.find(kClause);
  if (clause == std::string_view::npos) {
    line += ", no password clause";
  } else if (clause + kClause.size() == suffix.size()) {
    line += ", empty password";
  } else {
    line += ", with its password";
  }
  platform::RunTrace().Event(line);
}

int TraceExecute(const std::string& text, std::initializer_list<Parameter> parameters,
                 const std::function<int()>& execute) {
  const std::string line = "exec " + text + ParameterText(parameters);
  try {
    const int rows = execute();
    platform::TraceEvent(line + "  -> " + Rows(rows));
    return rows;
  } catch (...) {
    // The statement line is recorded with its message only while tracing. The failure is rethrown
    // unchanged so the enclosing guard still handles it.
    if (platform::Tracing()) Failed(line);
    throw;
  }
}

void TraceOpen(const std::string& text, const std::function<void()>& open) {
  const std::string line = "open " + text;
  try {
    open();
    platform::TraceEvent(line + "  -> opened");
  } catch (...) {
    if (platform::Tracing()) Failed(line);
    throw;
  }
}

void TraceGuardedFailure(GuardAction action) {
  if (!platform::Tracing()) return;
  // Read before the switch, so the recorded slot is cleared whatever the action.
  const std::string failure = UnrecordedFailure();
  switch (action) {
    case GuardAction::kWentOn:
      platform::RunTrace().Event("guard: failure ignored, the run goes on" + failure);
      break;
    case GuardAction::kBlockEnded:
      platform::RunTrace().Event("guard: the rest of the block is skipped" + failure);
      break;
    case GuardAction::kRunHalted:
      platform::RunTrace().Event("guard: the probe failed, the run halts" + failure);
      break;
  }
}

void TraceHaltRun() { platform::TraceEvent("HaltRun: SkipLaunch = 1"); }

void TraceFinishRun(bool relaunch) {
  platform::TraceEvent(relaunch ? "end of run: Timer1 on, the relaunch follows"
                                : "end of run: the application terminates");
}

void TraceRunEnded() {
  if (!platform::Tracing()) return;
  platform::RunTrace().Event("run ended by a failure outside any guard" + UnrecordedFailure());
}

}  // namespace upgrade
