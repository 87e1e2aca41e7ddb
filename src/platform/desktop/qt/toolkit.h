#pragma once

#include "platform/system/user_environment.h"

namespace ketrona {

// Makes the one application object of the process on the first call, on the platforms the session
// offers (Wayland before X, unless $QT_QPA_PLATFORM names others), and keeps it until the process ends.
// Throws std::runtime_error when none of them starts: the object then stands on Qt's offscreen
// platform, so that Qt's other parts (its session bus connection) still work. Main thread only.
void start_toolkit(const UserEnvironment& env);

}  // namespace ketrona
