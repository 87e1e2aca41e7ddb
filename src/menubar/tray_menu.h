#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "platform/status_item.h"

namespace ketrona {

inline constexpr std::string_view TRAY_IDENTIFIER = "Ketrona";
inline constexpr std::string_view TRAY_TITLE = "Ketrona \u2014 ECU Tuning";

// The menu actions that other parts of the launcher own.
struct TrayServiceActions {
  std::function<void()> open_panel;     // "Open Ketrona"
  std::function<void()> check_server;   // the status line and "Check server status"
  std::function<void()> check_updates;  // "Check for updates"
};

// The launcher's own bindings: _open_panel, _check_server_now, _do_update.
TrayServiceActions launcher_service_actions(const Context& ctx);

// "Server: Online" or "Server: Offline".
std::string status_line(bool server_online);

// The nine entries of the tray menu, top to bottom. The status line and the "Start at login" mark are
// computed whenever the menu is built.
MenuDescription tray_menu(const Context& ctx, const TrayServiceActions& actions);

// "Quit": stops the tray's loop. Silent whatever happens.
void _quit(const Context& ctx) noexcept;

// "View logs": shows the data directory with the profile's open tool, without waiting. Silent.
void _view_logs(const Context& ctx) noexcept;

}  // namespace ketrona
