#pragma once

#include "app/startup_sequence.h"

namespace ketrona {

struct Context;

// The phases of the start-up sequence, bound to this launcher's implementations and its Qt tray.
StartupSteps launcher_steps(const Context& ctx);

}  // namespace ketrona
