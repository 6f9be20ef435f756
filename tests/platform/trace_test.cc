// The run trace: what each line may hold (scrubbing and escapes), repeated events
// collapsed into a count, the file sink (appending, refusing what it cannot write to),
// the start-up from VANDREL_TRACE and the INI writes it records.
#include "platform/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "tests/support/scoped_trace.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::ReadFile;
using test_support::ScopedRunTrace;
using test_support::TempDir;

// text goes through ScrubTraceText, line is the exact result expected, and name labels the
// instance.
struct ScrubCase {
  const char* name;
  std::string text;
  std::string line;
};

class ScrubTest : public testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubTest, LineHoldsNoSecretAndStaysOneLine) {
  EXPECT_EQ(platform::ScrubTraceText(GetParam().text), GetParam().line);
}

// Connection strings are replaced from "Provider=" or "Data Source=", in any case, to the end of
// the text. Password values after "Password=" or "PWD=" become *** up to the next ';' or ']', or
// else to the end, blanks included: "PASSWORD=abc def" keeps only "PASSWORD=***". Controls become
// backslash escapes. Well-formed UTF-8 stays, while CP936 bytes, overlong forms, surrogates and a
// cut sequence are written byte by byte as \xHH.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScrubTest,
    testing::Values(
        ScrubCase{"PlainText", "exec update report set id='a'  -> 1 row",
                  "exec update report set id='a'  -> 1 row"},
        ScrubCase{"ConnectionString",
                  "cannot open Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a/backup.dba;x",
                  "cannot open <connection string>"},
        ScrubCase{"DataSourceAlone", "bad data source=/a/b.dba", "bad <connection string>"},
        ScrubCase{"PasswordClause", "suffix backup.dba;Jet OLEDB:Database Password=abc;Mode=1",
                  "suffix backup.dba;Jet OLEDB:Database Password=***;Mode=1"},
        ScrubCase{"PasswordClauseAtTheEnd", "PASSWORD=abc def", "PASSWORD=***"},
        ScrubCase{"ExternalDatabasePassword", "in '' [MS Access;PWD=abc] where",
                  "in '' [MS Access;PWD=***] where"},
        ScrubCase{"LineBreaksAndControls", "a\nb\r\tc\x01", "a\\nb\\r\\tc\\x01"},
        ScrubCase{"Utf8Kept", "不含-新疆，西藏", "不含-新疆，西藏"},
        ScrubCase{"Cp936BytesEscaped", "\xB2\xBB\xBA\xAC", "\\xB2\\xBB\\xBA\\xAC"},
        ScrubCase{"OverlongAndSurrogateEscaped", "\xC0\xAF\xED\xA0\x80",
                  "\\xC0\\xAF\\xED\\xA0\\x80"},
        ScrubCase{"CutSequenceEscaped", "ab\xE4\xB8", "ab\\xE4\\xB8"}),
    [](const testing::TestParamInfo<ScrubCase>& param) { return param.param.name; });

// The events written, without their times.
std::vector<std::string> Events(const std::vector<std::string>& lines) {
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    // Every line must be digits, a space, then the event; cutting at the first space leaves only
    // the event, whatever time was written.
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+ .*"))) << line;
    events.push_back(line.substr(line.find(' ') + 1));
  }
  return events;
}

// A run of identical RepeatedEvent texts writes the first one, then a single "the same, N more
// times" line once different text arrives or End is called. Here the three "gate closed" become
// one line plus "2 more times". The Event in between makes the next "gate open" new again. End
// flushes the pending "waits" count before its "end after" line. The Event after End adds nothing,
// which gives 8 lines.
TEST(TraceTest, RepeatedEventsAreCountedNotWritten) {
  auto lines = std::make_shared<std::vector<std::string>>();
  platform::Trace trace;
  trace.Begin(std::make_unique<test_support::MemoryTraceSink>(lines));
  trace.RepeatedEvent("gate closed");
  trace.RepeatedEvent("gate closed");
  trace.RepeatedEvent("gate closed");
  trace.RepeatedEvent("gate closed, deleted");
  trace.Event("gate open");
  trace.RepeatedEvent("gate open");  // after another event, the same text is new again
  trace.RepeatedEvent("waits");
  trace.RepeatedEvent("waits");
  trace.End();
  trace.Event("after the end");
  std::vector<std::string> events = Events(*lines);
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(
      std::vector<std::string>(events.begin(), events.end() - 1),
      (std::vector<std::string>{"gate closed", "the same, 2 more times", "gate closed, deleted",
                                "gate open", "gate open", "waits", "the same, 1 more time"}));
  EXPECT_TRUE(std::regex_match(events.back(), std::regex("end after [0-9]+ ms")));
  EXPECT_FALSE(trace.Enabled());
}

// A Trace that was never begun is disabled, and its Event and End leave the process-wide trace
// off.
TEST(TraceTest, DisabledTraceWritesNothing) {
  platform::Trace trace;
  EXPECT_FALSE(trace.Enabled());
  trace.Event("nothing");
  trace.End();
  EXPECT_FALSE(platform::Tracing());
}

// Two separate opens of the same file, each appending a line: both lines land after the existing
// "earlier", and Append adds the newline itself.
TEST(TraceFileTest, AppendsToAnExistingFile) {
  TempDir dir;
  test_support::WriteFile(dir.File("trace.txt"), "earlier\n");
  for (const char* line : {"first", "second"}) {
    std::string why;
    std::unique_ptr<platform::TraceSink> sink =
        platform::OpenTraceFile(dir.File("trace.txt"), &why);
    ASSERT_NE(sink, nullptr) << why;
    sink->Append(line);
  }
  EXPECT_EQ(ReadFile(dir.File("trace.txt")), "earlier\nfirst\nsecond\n");
}

// A folder that does not exist, a directory and a FIFO are each refused: a null sink and a
// non-empty reason.
TEST(TraceFileTest, RefusesWhatItCannotWriteTo) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  for (const std::string& path : {dir.File("missing/trace.txt"), dir.path(), dir.File("pipe")}) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_EQ(platform::OpenTraceFile(path, &why), nullptr);
    EXPECT_FALSE(why.empty());
  }
}

// VANDREL_TRACE set for the lifetime of the object.
class ScopedTraceVariable {
 public:
  explicit ScopedTraceVariable(const std::string& path) {
    ::setenv("VANDREL_TRACE", path.c_str(), 1);
  }
  // This unsets the variable instead of restoring an earlier value.
  ~ScopedTraceVariable() { ::unsetenv("VANDREL_TRACE"); }
};

// The variable is gone before Tracing is checked, so the trace must have been set up during
// StartRunTrace. The file then holds exactly three events: a header with the version, the UTC
// start time and the quoted argument, then "step one", then the total time.
TEST(ProcessTraceTest, StartsWithTheHeaderAndEndsWithTheTotalTime) {
  TempDir dir;
  {
    ScopedTraceVariable variable(dir.File("trace.txt"));
    platform::StartRunTrace("9810", "7.1.2");
  }
  EXPECT_TRUE(platform::Tracing());
  platform::TraceEvent("step one");
  platform::EndRunTrace();
  EXPECT_FALSE(platform::Tracing());

  std::vector<std::string> lines;
  std::string text = ReadFile(dir.File("trace.txt"));
  // This splits at each '\n'; text after the last newline would be dropped, so only complete lines
  // are counted.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  std::vector<std::string> events = Events(lines);
  ASSERT_EQ(events.size(), 3u) << text;
  EXPECT_TRUE(std::regex_match(
      events[0], std::regex("Vandrel updater 7\\.1\\.2, started [0-9]{4}-[0-9]{2}-[0-9]{2} "
                            "[0-9]{2}:[0-9]{2}:[0-9]{2} UTC, argument \"9810\"")))
      << events[0];
  EXPECT_EQ(events[1], "step one");
  EXPECT_TRUE(std::regex_match(events[2], std::regex("end after [0-9]+ ms")));
}

TEST(ProcessTraceTest, WithoutTheVariableNothingStarts) {
  ::unsetenv("VANDREL_TRACE");
  platform::StartRunTrace("9810", "7.1.2");
  EXPECT_FALSE(platform::Tracing());
}

// An INI write is recorded with the key's value before and after, as UTF-8, and the
// file's replacement with its outcome; a replacement that fails is recorded too, before
// its failure leaves the caller.
TEST(ProcessTraceTest, IniWritesShowTheOldAndNewValues) {
  TempDir dir;
  // The file is stored as CP936, but the recorded values must come out as UTF-8.
  test_support::WriteFile(dir.File("vsxut.dba"),
                          platform::Utf8ToCp936("[secm]\r\nitem0=包含-全国\r\n"));
  ScopedRunTrace trace;
  platform::TIniFile vsxut(dir.File("vsxut.dba"));
  vsxut.WriteString("secm", "item0", platform::Utf8ToCp936("不含-新疆"));
  // A key in a section the file lacks is recorded with "(missing)" as its old value.
  vsxut.WriteInteger("pacid", "f2ck2", 1);
  vsxut.UpdateFile();
  // The folder does not exist, so UpdateFile throws, and "not written" must already be recorded
  // before the exception leaves.
  platform::TIniFile blocked(dir.File("missing/notice.ini"));
  blocked.WriteInteger("login", "update", 1);
  EXPECT_THROW(blocked.UpdateFile(), platform::EIniFileException);
  EXPECT_EQ(trace.Events(),
            (std::vector<std::string>{
                "ini " + dir.File("vsxut.dba") + " [secm] item0: '包含-全国' -> '不含-新疆'",
                "ini " + dir.File("vsxut.dba") + " [pacid] f2ck2: (missing) -> '1'",
                "ini " + dir.File("vsxut.dba") + " replaced",
                "ini " + dir.File("missing/notice.ini") + " [login] update: (missing) -> '1'",
                "ini " + dir.File("missing/notice.ini") + " not written"}));
}

}  // namespace
