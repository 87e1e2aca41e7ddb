#include "launcher_steps.h"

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
  static_cast<void>(ctx);
  return steps;
}

}  // namespace ketrona
