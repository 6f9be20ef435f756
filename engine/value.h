// The values that cross the engine's boundary (what a select returns, what a parameter or a
// posted field carries) are the base layer's: the engine names them as its own.
#ifndef VANDREL_ENGINE_VALUE_H_
#define VANDREL_ENGINE_VALUE_H_

#include "base/value.h"

namespace engine {

using base::DateTime;
using base::IsNull;
using base::Value;

}  // namespace engine

#endif  // VANDREL_ENGINE_VALUE_H_
