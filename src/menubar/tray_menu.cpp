#include "menubar/tray_menu.h"

#include "core/context.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "menubar/login_item.h"
#include "platform/os/os_profile.h"
#include "platform/system/process.h"

namespace ketrona {

std::string status_line(bool server_online) { return server_online ? "Server: Online" : "Server: Offline"; }

MenuDescription tray_menu(const Context& ctx, const TrayServiceActions& actions) {
  const Context* c = &ctx;
  return {
      MenuEntry{.text = [c] { return status_line(c->state.server_online.load()); }, .action = actions.check_server},
      MenuSeparator{},
      MenuEntry{.text = "Open Ketrona", .action = actions.open_panel, .is_default = true},
      MenuEntry{.text = "Check server status", .action = actions.check_server},
      MenuEntry{.text = "Check for updates", .action = actions.check_updates},
      MenuEntry{.text = "Start at login",
                .action = [c] { toggle_startup(*c); },
                .checked = [c] { return startup_enabled(*c); }},
      MenuEntry{.text = "View logs", .action = [c] { view_logs(*c); }},
      MenuSeparator{},
      MenuEntry{.text = "Quit", .action = [c] { quit(*c); }},
  };
}

void quit(const Context& ctx) noexcept {
  try {
    if (const auto tray = ctx.state.tray.load()) tray->stop();
  } catch (...) {
    // Quitting must not fail; the loop simply goes on.
  }
}

void view_logs(const Context& ctx) noexcept {
  try {
    ctx.spawner.start({.argv = {ctx.profile.open_tool, ctx.settings.data_directory.string()}});
  } catch (...) {
    // The folder simply does not open; nothing to tell.
  }
}

}  // namespace ketrona
