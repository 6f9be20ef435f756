// The platform's failure classes, after the class library's: every failure the run can
// raise or report is a platform::Exception; EAbort is the silent one.
#ifndef VANDREL_PLATFORM_EXCEPTION_H_
#define VANDREL_PLATFORM_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends an operation without any report: the application's failure report skips it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// A failure of a database component. Its message never contains a connection string.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// An INI write that did not reach the file: "Unable to write to <path>".
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// A text that does not convert to a date or number under the process formats.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform

#endif  // VANDREL_PLATFORM_EXCEPTION_H_
