// The statement runner: each guarded form is the same four steps (close, clear, add,
// execute) wrapped in a different failure handler.
#include "upgrade/runner.h"

#include <algorithm>
#include <initializer_list>

#include "platform/trace.h"
#include "settings/start_modes.h"
#include "upgrade/external_db.h"
#include "upgrade/run_trace.h"

namespace upgrade {

namespace {

constexpr std::string_view kJetPrefix = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";

// One field of a statement's text and the run's value for it.
struct Field {
  // Fill compares a name at the position of a '<', so only a name that begins with '<' can ever
  // match.
  std::string_view name;
  std::string value;
};

// Replaces every field in `text` by its value, in one pass from the start: a value put in
// is never searched again, so a directory whose name holds "<TemplateBaseUrl>" stays the
// directory's name.
std::string Fill(std::string_view text, std::initializer_list<Field> fields) {
  std::string filled;
  filled.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    filled.append(text.substr(at, open - at));
    at = open;
    const Field* match = nullptr;
    for (const Field& field : fields) {
      // There is no break, so when several names match at the same '<' (one a prefix of another),
      // the last one in the list wins.
      if (text.substr(open, field.name.size()) == field.name) match = &field;
    }
    // A '<' that starts no field is copied as it is, and the scan resumes just after it.
    if (match == nullptr) {
      filled += '<';
      ++at;
      continue;
    }
    filled += match->value;
    at += match->name.size();
  }
  filled.append(text.substr(std::min(at, text.size())));
  return filled;
}

}  // namespace

std::string ConnectionValue(std::string_view value) {
  // A value is left bare only with no ';', '"' or '\'' and no space or tab at either end; the
  // empty value is bare. Otherwise it is wrapped in double quotes with inner ones doubled: a;b
  // becomes "a;b", and say"x becomes "say""x".
  const bool plain = value.find_first_of(";\"'") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.front() != '\t' &&
                                        value.back() != ' ' && value.back() != '\t'));
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JetConnectionString(std::string_view app_dir, std::string_view suffix) {
  // The suffix is a file name, then the rest of the connection string from its first ';'.
  const size_t semicolon = std::min(suffix.find(';'), suffix.size());
  std::string text(kJetPrefix);
  // Directory and file are quoted as one value, so a ';' in the directory cannot split the
  // connection string.
  text += ConnectionValue(std::string(app_dir) + std::string(suffix.substr(0, semicolon)));
  text += suffix.substr(semicolon);
  return text;
}

std::string BackupSuffix(const Run& run) {
  // The password goes through ConnectionValue, so a ';' or a quote in it cannot end the clause
  // early.
  return "backup.dba;Jet OLEDB:Database Password=" + ConnectionValue(run.settings.backup_password);
}

bool RelaunchMode(const Run& run) { return start_mode::Relaunches(run.state.StartParam); }

void ConnectDatabase(platform::TADOQuery& query, const Run& run, std::string_view suffix) {
  query.Close();
  query.SetConnectionString(JetConnectionString(run.state.AppDir, suffix));
  // The name is chosen by the query's identity: any query other than run.ADOQuery1 is traced as
  // ADOQuery2.
  TraceConnect(&query == &run.ADOQuery1 ? "ADOQuery1" : "ADOQuery2", suffix);
}

void ConnectDatabase(platform::TADOTable& table, const Run& run, std::string_view suffix) {
  table.Close();
  table.SetConnectionString(JetConnectionString(run.state.AppDir, suffix));
  TraceConnect("ADOTable1", suffix);
}

int Execute(platform::TADOQuery& query, const std::string& text,
            std::initializer_list<Parameter> parameters) {
  // The query is closed and its text cleared first, so neither an open result nor an earlier text
  // carries over. Parameters are bound after the new text is added.
  query.Close();
  query.SQL.Clear();
  query.SQL.Add(text);
  for (const Parameter& parameter : parameters) query.SetParameter(parameter.name, parameter.value);
  if (!platform::Tracing()) return query.ExecSQL();
  return TraceExecute(text, parameters, [&] { return query.ExecSQL(); });
}

void OpenQuery(platform::TADOQuery& query, const std::string& text,
               std::initializer_list<Parameter> parameters) {
  query.Close();
  query.SQL.Clear();
  query.SQL.Add(text);
  for (const Parameter& parameter : parameters) query.SetParameter(parameter.name, parameter.value);
  if (platform::Tracing()) {
    TraceOpen(text, [&] { query.Open(); });
  } else {
    query.Open();
  }
}

bool RunStatement(const Run& run, const std::string& text) {
  // Guarded returns false when the statement failed; the failure is only traced, and the run goes
  // on.
  return Guarded([&] { Execute(run.ADOQuery1, text); }, GuardAction::kWentOn);
}

bool RunParamStatement(const Run& run, const std::string& text, const std::string& name,
                       const engine::Value& value, int* affected) {
  return Guarded(
      [&] {
        const int rows = Execute(run.ADOQuery1, text, {{name, value}});
        // `affected` is optional and is written only when the execute succeeded.
        if (affected) *affected = rows;
      },
      GuardAction::kWentOn);
}

void FinishRun(const Run& run) {
  TraceFinishRun(RelaunchMode(run));
  if (RelaunchMode(run)) {
    run.form.EnableTimer1();
  } else {
    run.form.Terminate();
  }
}

void HaltRun(const Run& run) {
  TraceHaltRun();
  // SkipLaunch is set before FinishRun, so even in relaunch mode the Timer1 controller that
  // FinishRun enables starts nothing.
  run.state.SkipLaunch = 1;
  FinishRun(run);
}

bool RunProbeStatement(const Run& run, const std::string& text) {
  // False only once HaltRun has already handed over or ended the program, so the caller must stop.
  if (Guarded([&] { Execute(run.ADOQuery1, text); }, GuardAction::kRunHalted)) return true;
  HaltRun(run);
  return false;
}

std::string StatementText(const Run& run, std::string_view text) {
  // A text without '<' holds no field and is returned as it is, without computing the directory or
  // the base URL.
  if (text.find('<') == std::string_view::npos) return std::string(text);
  return Fill(text, {{kAppDirField, InClauseDir(run.state.AppDir)},
                     {kTemplateBaseUrlField, DoubleQuotes(run.settings.template_base_url)}});
}

bool RunStatements(const Run& run, std::span<const Statement> statements, bool order_has_saddr) {
  auto runs = [&](const Statement& s) {
    switch (s.when) {
      case When::kAlways:
        return true;
      case When::kRelaunchOnly:
        return RelaunchMode(run);
      case When::kOrderHasSaddr:
        return order_has_saddr;
    }
    // A `when` value outside the enum's three cases runs like kAlways.
    return true;
  };
  for (size_t i = 0; i < statements.size(); ++i) {
    const Statement& s = statements[i];
    if (!runs(s)) continue;
    switch (s.guard) {
      case Guard::kOwn:
        RunStatement(run, StatementText(run, s.text));
        break;
      case Guard::kProbe:
        // A failed probe returns at once, and no later statement of the table runs.
        if (!RunProbeStatement(run, StatementText(run, s.text))) return false;
        break;
      case Guard::kUnguarded:
        // Not guarded here, so its failure leaves RunStatements and reaches the caller's guard or
        // the tick.
        Execute(run.ADOQuery1, StatementText(run, s.text));
        break;
      case Guard::kBlock: {
        // The block is this statement and the ones after it with the same block number;
        // the first failure skips the rest of the block.
        size_t end = i;
        // The block is the run of consecutive kBlock statements sharing this number, including
        // those whose `when` skips them. For the province names, i=4 with block 1 gives end=7;
        // statements 4 to 6 run, and i=6 then steps to 7.
        while (end < statements.size() && statements[end].guard == Guard::kBlock &&
               statements[end].block == s.block) {
          ++end;
        }
        GuardedBlock([&] {
          for (size_t k = i; k < end; ++k) {
            if (runs(statements[k])) Execute(run.ADOQuery1, StatementText(run, statements[k].text));
          }
        });
        i = end - 1;
        break;
      }
    }
  }
  // Also true when kOwn or kBlock statements failed; only a probe makes this false.
  return true;
}

}  // namespace upgrade
