#pragma once

#include "core/context.h"
#include "core/startup.h"

namespace ketrona {

// The phases of the start-up sequence, bound to this launcher's implementations.
StartupSteps launcher_steps(const Context& ctx);

}  // namespace ketrona
