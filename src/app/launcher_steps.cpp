#include "app/launcher_steps.h"

#include "core/context.h"
#include "menubar/run_tray.h"
#include "platform/desktop/status_item.h"
#include "service/notification_poller.h"
#include "service/server_status.h"
#include "service/session_launch.h"
#include "update/installer_handoff.h"
#include "update/update_runs.h"

namespace ketrona {
namespace {

// The menu entries that the service client and the updater own.
TrayServiceActions service_actions(const Context& ctx) {
  const Context* c = &ctx;
  return {.open_panel = [c] { open_panel(*c); },
          .check_server = [c] { check_server_now(*c); },
          .check_updates = [c] { do_update(*c); }};
}

}  // namespace

StartupSteps launcher_steps(const Context& ctx) {
  StartupSteps steps;
  steps.check_update = [&ctx] { check_update_at_start(ctx); };
  steps.run_pending_update = [&ctx] { run_pending_update(ctx); };
  steps.launch_panel = [&ctx] { return launch_panel(ctx); };
  // A click on one of the service's notifications does what "Open Ketrona" does.
  steps.poll_notifications = [&ctx] { poll_notifications(ctx, service_actions(ctx).open_panel); };
  steps.run_tray = [&ctx] {
    const auto status_items = make_status_item_factory(ctx.profile, ctx.env, ctx.spawner);
    run_tray(ctx, *status_items, service_actions(ctx), shut_down_after_losing_the_display);
  };
  return steps;
}

}  // namespace ketrona
