#include "service/server_status.h"

#include <thread>

#include "core/context.h"
#include "core/desktop_messages.h"
#include "core/launcher_state.h"
#include "core/settings.h"
#include "net/http_client.h"
#include "platform/desktop/status_item.h"

namespace ketrona {

void check_server_status(const Context& ctx, std::chrono::milliseconds timeout) noexcept {
  try {
    // The body is not read: a service that answers at all is online, even under maintenance.
    ctx.state.server_online.store(ctx.http.get_status(ctx.settings.server_url + kMaintenanceStatusPath, timeout) ==
                                  200);
  } catch (...) {
    ctx.state.server_online.store(false);
  }
  try {
    if (const auto tray = ctx.state.tray.load()) tray->update_menu();
    // Read afresh: the poller or another check may have stored a newer value meanwhile.
    notify(ctx, ctx.state.server_online.load() ? "Server is online."
                                               : "Server is unreachable \u2014 check your connection.");
  } catch (...) {
    // The check has stored its result; a menu or notification that fails is not worth more.
  }
}

void check_server_now(const Context& ctx) noexcept {
  try {
    std::thread([&ctx] { check_server_status(ctx); }).detach();
  } catch (...) {
    // No thread to be had: the menu stays as it was.
  }
}

}  // namespace ketrona
