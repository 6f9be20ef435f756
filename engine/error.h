// The engine's failure: every part of the engine reports a failure by throwing an
// engine::Error whose message a person can read.
#ifndef VANDREL_ENGINE_ERROR_H_
#define VANDREL_ENGINE_ERROR_H_

#include <stdexcept>

namespace engine {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine

#endif  // VANDREL_ENGINE_ERROR_H_
