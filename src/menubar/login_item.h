#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"

namespace ketrona {

// What the login item starts. macOS: the nearest ancestor of `executable` named "*.app" (by the
// path's own components, links not resolved), else the executable. Linux: $APPIMAGE when set, else
// the executable.
std::filesystem::path relaunch_path(const OsProfile& profile, const UserEnvironment& env,
                                    const std::filesystem::path& executable);

// The launch agent's ProgramArguments: "/usr/bin/open" "-g" BUNDLE for an application bundle,
// else the executable followed by the relaunch path.
std::vector<std::string> agent_program_arguments(const std::filesystem::path& executable,
                                                 const std::filesystem::path& relaunch);

// The relaunch path of the running launcher.
std::string _app_executable(const Context& ctx);

// Start at login is on exactly when something exists at AGENT_PLIST. Never fails.
bool _startup_enabled(const Context& ctx) noexcept;

// The "Start at login" menu action: writes or deletes the login item (and loads or unloads it with the
// profile's loader, if it has one). Logs what it did, or one "startup toggle failed: " line.
void _toggle_startup(const Context& ctx) noexcept;

}  // namespace ketrona
