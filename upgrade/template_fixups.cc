// Placeholder until the step is built; replaced by its owner.
#include <stdexcept>

#include "upgrade/steps.h"

namespace upgrade {
void FixTemplateCatalogue(const Run&) { throw std::logic_error("step not built yet"); }
}  // namespace upgrade
