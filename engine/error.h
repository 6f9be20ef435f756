// The engine's failure: every part of the engine reports a failure by throwing an
// engine::Error whose message a person can read and whose kind a caller can act on.
#ifndef VANDREL_ENGINE_ERROR_H_
#define VANDREL_ENGINE_ERROR_H_

#include <stdexcept>
#include <string>

namespace engine {

// What kind of failure an Error reports. A message that wraps another failure's (to name
// the file, say) keeps that failure's kind.
enum class ErrorKind {
  kStatement,   // the statement cannot apply: its text, a missing or existing table or
                // column, a value that does not fit its column, a misuse of the engine
  kConstraint,  // a row breaks a rule of its table: a unique key, NOT NULL, a check
  kLocked,      // another connection holds the file locked
  kTimeout,     // the statement ran past the engine's time limit and was stopped
  kCannotOpen,  // the file is missing, is not a database file, or cannot be opened
  kDamaged,     // the file's contents are damaged
  kPassword,    // the file is protected by a password and the open cannot pass its check:
                // none was given, a wrong one was, or the password record is damaged
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, ErrorKind kind = ErrorKind::kStatement)
      : std::runtime_error(message), kind_(kind) {}
  explicit Error(const char* message, ErrorKind kind = ErrorKind::kStatement)
      : std::runtime_error(message), kind_(kind) {}

  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_ERROR_H_
