// Placeholder until the step is built; replaced by its owner.
#include <stdexcept>

#include "upgrade/steps.h"

namespace upgrade {
bool ProbeOrderSaddr(const Run&) { throw std::logic_error("step not built yet"); }
bool UpgradeBackupDatabase(const Run&, bool) { throw std::logic_error("step not built yet"); }
}  // namespace upgrade
