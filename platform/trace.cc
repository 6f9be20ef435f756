// The run trace, the part every backend shares: the scrubbing of each line, the collapsing
// of repeated events, the header and end lines, and the process's trace. The backends add
// the file sink and the reading of VANDREL_TRACE.
#include "platform/trace.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The offset of `word` (lower case) in `text` from `from` on, in any letter case.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from = 0) {
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                        text.end(), word.begin(), word.end(),
                        [](char a, char b) { return AsciiLower(a) == b; });
  return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

// Hides the value after every `word` ("password=") up to the next ';' or ']'.
void HideClauseValues(std::string& text, std::string_view word) {
  for (size_t at = FindNoCase(text, word); at != std::string::npos;
       at = FindNoCase(text, word, at + word.size() + 3)) {
    const size_t value = at + word.size();
    const size_t end = std::min(text.find_first_of(";]", value), text.size());
    text.replace(value, end - value, "***");
  }
}

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are not one.
size_t Utf8Length(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Control characters and bytes that are not UTF-8 as escapes, so that the event stays one
// line of UTF-8 text.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    if (length > 1 || (length == 1 && c >= 0x20 && c != 0x7F)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    ++i;
  }
  return out;
}

// The current time in UTC as "YYYY-MM-DD HH:MM:SS".
std::string UtcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

}  // namespace

std::string ScrubTraceText(std::string_view text) {
  std::string line(text);
  // A connection string names the database and may carry its password: none is written.
  size_t connection = std::min(FindNoCase(line, "provider="), FindNoCase(line, "data source="));
  if (connection != std::string::npos) line.replace(connection, line.npos, "<connection string>");
  HideClauseValues(line, "password=");
  HideClauseValues(line, "pwd=");
  return Escape(line);
}

Trace::~Trace() = default;

void Trace::Begin(std::unique_ptr<TraceSink> sink) {
  sink_ = std::move(sink);
  start_ = std::chrono::steady_clock::now();
  repeated_.clear();
  repeats_ = 0;
}

int64_t Trace::Elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

void Trace::Write(std::string_view text) {
  sink_->Append(std::to_string(Elapsed()) + " " + ScrubTraceText(text));
}

void Trace::FlushRepeats() {
  if (repeats_ > 0) {
    Write("the same, " + std::to_string(repeats_) + (repeats_ == 1 ? " more time" : " more times"));
  }
  repeats_ = 0;
}

void Trace::Event(std::string_view text) {
  if (!Enabled()) return;
  FlushRepeats();
  repeated_.clear();
  Write(text);
}

void Trace::RepeatedEvent(std::string_view text) {
  if (!Enabled()) return;
  if (!repeated_.empty() && text == repeated_) {
    ++repeats_;
    return;
  }
  FlushRepeats();
  Write(text);
  repeated_ = text;
}

void Trace::End() {
  if (!Enabled()) return;
  FlushRepeats();
  Write("end after " + std::to_string(Elapsed()) + " ms");
  sink_.reset();
}

Trace& RunTrace() {
  static Trace trace;
  return trace;
}

void StartRunTrace(const std::string& argument, std::string_view version) {
  const std::string path = TraceFileSetting();
  if (path.empty()) return;
  std::string why;
  std::unique_ptr<TraceSink> sink = OpenTraceFile(path, &why);
  if (sink == nullptr) {
    ReportTraceUnavailable(path, why);
    return;
  }
  RunTrace().Begin(std::move(sink));
  RunTrace().Event("Vandrel updater " + std::string(version) + ", started " + UtcNow() + " UTC, " +
                   (argument.empty() ? "no argument" : "argument \"" + argument + "\""));
}

void EndRunTrace() { RunTrace().End(); }

}  // namespace platform
