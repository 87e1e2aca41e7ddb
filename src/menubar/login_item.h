#pragma once

#include <string>

namespace ketrona {

struct Context;

// The relaunch path of the running launcher: what the login item starts.
std::string app_executable(const Context& ctx);

// Start at login is on exactly when something exists at the login item file. Never fails.
bool startup_enabled(const Context& ctx) noexcept;

// The "Start at login" menu action: writes or deletes the login item (and loads or unloads it with the
// profile's loader, if it has one). Logs what it did, or one "startup toggle failed: " line.
void toggle_startup(const Context& ctx) noexcept;

}  // namespace ketrona
