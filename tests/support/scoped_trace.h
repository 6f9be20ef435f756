// The process's run trace recorded in memory for the lifetime of the object, for tests of
// what the hooks write. Only one may live at a time.
#ifndef VANDREL_TESTS_SUPPORT_SCOPED_TRACE_H_
#define VANDREL_TESTS_SUPPORT_SCOPED_TRACE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trace.h"

namespace test_support {

// A sink that keeps every line in a list the test can read.
class MemoryTraceSink : public platform::TraceSink {
 public:
  explicit MemoryTraceSink(std::shared_ptr<std::vector<std::string>> lines)
      : lines_(std::move(lines)) {}
  void Append(std::string_view line) override { lines_->emplace_back(line); }

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

class ScopedRunTrace {
 public:
  ScopedRunTrace() { platform::RunTrace().Begin(std::make_unique<MemoryTraceSink>(lines_)); }
  ~ScopedRunTrace() { platform::RunTrace().End(); }
  ScopedRunTrace(const ScopedRunTrace&) = delete;
  ScopedRunTrace& operator=(const ScopedRunTrace&) = delete;

  // The lines written so far, each without the milliseconds that begin it.
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const std::string& line : *lines_) events.push_back(line.substr(line.find(' ') + 1));
    return events;
  }

 private:
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace test_support

#endif  // VANDREL_TESTS_SUPPORT_SCOPED_TRACE_H_
