#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ketrona-doctor/check.h"
#include "platform/desktop/qt/notification_server.h"
#include "platform/desktop/qt/tray_host.h"

namespace ketrona::doctor {

// What a Linux session offers the launcher's tray icon, as the launcher's toolkit found it.
struct TraySession {
  bool display = false;       // the toolkit reached the session's display
  std::string platform = {};  // the toolkit's platform there: "xcb" or "wayland"
  TrayHostsPresent hosts = {};
  std::string desktop = {};  // $XDG_CURRENT_DESKTOP, for the hint
};

CheckResult judge_tray(const TraySession& session);

// Where the desktop named `desktop` (a value of $XDG_CURRENT_DESKTOP, a list joined by ":") gets a tray.
std::string tray_hint(std::string_view desktop);

// The notification server on the session bus, which the launcher posts to, and its tool (`tool_name`,
// found at `tool` or not), which shows notifications while there is no tray icon yet.
CheckResult judge_notifications(const NotificationServer& server, const std::string& tool_name,
                                const std::optional<std::filesystem::path>& tool);

}  // namespace ketrona::doctor
