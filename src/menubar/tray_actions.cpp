// Kept apart from the menu itself so that the menu can be exercised without the service parts.
#include "menubar/tray_menu.h"
#include "service/server_status.h"
#include "service/session_launch.h"
#include "update/installer_handoff.h"

namespace ketrona {

TrayServiceActions launcher_service_actions(const Context& ctx) {
  const Context* c = &ctx;
  return {.open_panel = [c] { _open_panel(*c); },
          .check_server = [c] { _check_server_now(*c); },
          .check_updates = [c] { _do_update(*c); }};
}

}  // namespace ketrona
