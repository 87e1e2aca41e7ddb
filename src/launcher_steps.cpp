#include "launcher_steps.h"

#include "menubar/run_tray.h"
#include "service/notification_poller.h"
#include "service/session_launch.h"
#include "update/installer_handoff.h"
#include "update/update_check.h"

namespace ketrona {

StartupSteps launcher_steps(const Context& ctx) {
  StartupSteps steps;
  steps.check_update = [&ctx] { _check_update(ctx); };
  steps.run_pending_update = [&ctx] { _run_pending_update(ctx); };
  steps.launch_panel = [&ctx] { return _launch_panel(ctx); };
  steps.poll_notifications = [&ctx] { _poll_notifications(ctx); };
  steps.run_tray = [&ctx] {
    const auto status_items = make_status_item_factory(ctx.profile, ctx.env, ctx.spawner);
    _run_tray(ctx, *status_items, launcher_service_actions(ctx));
  };
  return steps;
}

}  // namespace ketrona
