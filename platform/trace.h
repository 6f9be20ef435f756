// The run trace: an opt-in record of what the updater did, for the people who support
// shops. When the environment variable VANDREL_TRACE names a file at start-up, the updater
// appends to it one line per event: each step, each statement with its parameters and
// outcome, what a guard did with a failure, the gate, the news gate, the relaunch and the
// settings written. Without the variable nothing is written anywhere and every hook costs
// one test of a flag.
//
// A line is "<milliseconds since start> <event>", UTF-8, ended by the backend's line end.
// Whatever a line holds is first scrubbed:
//   - the value of any "password=" clause becomes "***", up to the next ';' or the end;
//   - a connection string ("Provider=..." or "Data Source=...") is cut from the line;
//   - line breaks, other control characters and bytes that are not UTF-8 are written as
//     escapes ("\n", "\x8F"), so an event stays one line.
//
// The trace is written on the GUI thread only; it is not safe for concurrent use.
#ifndef VANDREL_PLATFORM_TRACE_H_
#define VANDREL_PLATFORM_TRACE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the lines of a trace go.
class TraceSink {
 public:
  TraceSink() = default;
  TraceSink(const TraceSink&) = delete;
  TraceSink& operator=(const TraceSink&) = delete;
  virtual ~TraceSink() = default;

  // Appends `line` (which holds no line end) and a line end, reaching the file before it
  // returns, so that a killed process leaves every line written so far. Never fails
  // visibly: a line that cannot be written is lost, and the caller goes on unaware.
  virtual void Append(std::string_view line) = 0;
};

// The backend's file sink: opens `path` (UTF-8) for appending, creating it when missing.
// On success returns the sink. On failure (a missing folder, no rights, a directory, a
// pipe or socket, which could block or end the process) returns nullptr and sets `*why`
// to the reason.
std::unique_ptr<TraceSink> OpenTraceFile(const std::string& path, std::string* why);

// The value of VANDREL_TRACE as UTF-8; empty when unset or empty. On Windows the variable
// is read in its wide form, so any path the file functions take can be named.
std::string TraceFileSetting();

// Tells the user that the trace file named by VANDREL_TRACE is not written: one line on
// standard error on Linux; nothing on Windows, where the updater has no console.
void ReportTraceUnavailable(const std::string& path, const std::string& why);

class Trace {
 public:
  // A disabled trace: nothing is written until Begin.
  Trace() = default;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // From now on writes to `sink`, timing events from this moment.
  void Begin(std::unique_ptr<TraceSink> sink);

  bool Enabled() const { return sink_ != nullptr; }

  // Writes the event as one line.
  void Event(std::string_view text);

  // Writes the event unless it equals the previous event written this way: repeats are
  // counted instead, and the count is written before the next other event ("the same, 5
  // more times"). For what a timer tick finds again and again while it waits.
  void RepeatedEvent(std::string_view text);

  // Writes what repeated events are still counted, then "end after <n> ms", and disables
  // the trace.
  void End();

  // Milliseconds since the trace started.
  int64_t Elapsed() const;

 private:
  void Write(std::string_view text);
  void FlushRepeats();

  std::unique_ptr<TraceSink> sink_;
  std::chrono::steady_clock::time_point start_;
  std::string repeated_;  // the last repeated event written; empty when none pending
  int64_t repeats_ = 0;   // how often it came again since
};

// `text` as a trace line holds it (the rules at the top of this file, without the time).
std::string ScrubTraceText(std::string_view text);

// The process's trace: disabled until StartRunTrace enables it.
Trace& RunTrace();

// Whether the process's trace is written. Hooks test it before they build a line.
inline bool Tracing() { return RunTrace().Enabled(); }

// One event in the process's trace; nothing when it is disabled.
inline void TraceEvent(std::string_view text) {
  if (Tracing()) RunTrace().Event(text);
}
inline void TraceRepeatedEvent(std::string_view text) {
  if (Tracing()) RunTrace().RepeatedEvent(text);
}

// Reads VANDREL_TRACE once. When it names a file that can be opened, the process's trace
// writes to it from now on, beginning with the header line: the program's `version`, the
// start time in UTC and the start-up `argument`. When it cannot be opened, the trace stays
// disabled and ReportTraceUnavailable says so; the run is not otherwise affected.
void StartRunTrace(const std::string& argument, std::string_view version);

// Ends the process's trace with its total time (Trace::End).
void EndRunTrace();

}  // namespace platform

#endif  // VANDREL_PLATFORM_TRACE_H_
