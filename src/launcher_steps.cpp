#include "launcher_steps.h"

#include "update/installer_handoff.h"
#include "update/update_check.h"

namespace ketrona {

StartupSteps launcher_steps(const Context& ctx) {
  StartupSteps steps;
  steps.check_update = [&ctx] { _check_update(ctx); };
  steps.run_pending_update = [&ctx] { _run_pending_update(ctx); };
  static_cast<void>(ctx);
  return steps;
}

}  // namespace ketrona
