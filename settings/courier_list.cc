// Placeholder until the step is built; replaced by its owner.
#include <stdexcept>

#include "settings/steps.h"

namespace settings {
void UpgradeCourierList(const std::string&) { throw std::logic_error("step not built yet"); }
}  // namespace settings
