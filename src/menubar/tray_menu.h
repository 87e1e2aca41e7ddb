#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/desktop/status_item.h"

namespace ketrona {

struct Context;

inline constexpr std::string_view kTrayIdentifier = "Ketrona";
inline constexpr std::string_view kTrayTitle = "Ketrona \u2014 ECU Tuning";

// The menu actions that other parts of the launcher own.
struct TrayServiceActions {
  std::function<void()> open_panel;     // "Open Ketrona"
  std::function<void()> check_server;   // the status line and "Check server status"
  std::function<void()> check_updates;  // "Check for updates"
};

// "Server: Online" or "Server: Offline".
std::string status_line(bool server_online);

// The nine entries of the tray menu, top to bottom. The status line and the "Start at login" mark are
// computed whenever the menu is built.
MenuDescription tray_menu(const Context& ctx, const TrayServiceActions& actions);

// "Quit": stops the tray's loop. Silent whatever happens.
void quit(const Context& ctx) noexcept;

// "View logs": shows the data directory with the profile's open tool, without waiting. Silent.
void view_logs(const Context& ctx) noexcept;

}  // namespace ketrona
