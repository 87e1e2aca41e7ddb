#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"

namespace ketrona::doctor {

ServiceProbe probe_service(const DoctorContext& ctx) {
  using Clock = std::chrono::steady_clock;
  ServiceProbe probe;
  const auto wall_before = std::chrono::system_clock::now();
  const auto before = Clock::now();
  try {
    probe.answer = ctx.http.get(ctx.settings.server_url + kMaintenanceStatusPath, {}, kMaintenanceTimeoutAtStart);
  } catch (...) {
    probe.failure = std::current_exception();
  }
  probe.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before);
  probe.asked_at = wall_before + probe.took / 2;
  return probe;
}

}  // namespace ketrona::doctor
