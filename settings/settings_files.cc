// Placeholder until the step is built; replaced by its owner.
#include <stdexcept>

#include "settings/steps.h"

namespace settings {
bool UpgradeSettingsFiles(const std::string&, const std::string&, platform::FormControl&) { throw std::logic_error("step not built yet"); }
}  // namespace settings
