#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// StatusNotifierItem hosts from Debian's packages, started as the desktop user on its display and
// session bus (`env`). Each registers the watcher and itself as the host once it is up; `dir` is a
// directory of that user's for its configuration and output.

// xfce4-panel on X: one panel along the top holding the status tray plugin, which hosts
// StatusNotifierItems as well as XEmbed icons. Its settings are a channel file in the user's home,
// read by xfconfd, which the session bus starts on demand.
std::unique_ptr<TestProcess> start_xfce_panel(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                              const std::filesystem::path& dir);

// waybar on Wayland: a bar along the top with its tray module only.
std::unique_ptr<TestProcess> start_waybar(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                          const std::filesystem::path& dir);

}  // namespace ketrona::testing
