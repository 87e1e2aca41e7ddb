// The service: reachable or not, under maintenance or not, and this computer's clock beside its own.

#include "app/maintenance_gate.h"
#include "core/failure_reason.h"
#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "service";

// Certificates are valid from and until a moment, and notifications are shown by their time: past
// this much, either may go wrong.
constexpr auto kClockTolerance = std::chrono::minutes(5);

constexpr const char* kSetTheClock =
    "Let the system set the clock from the network (Linux: timedatectl set-ntp true; macOS: System Settings, "
    "General, Date & Time).";

// "7 min ahead of the service's", or nothing within the tolerance.
std::optional<std::string> clock_gap(const ServiceProbe& probe) {
  if (!probe.answer || !probe.answer->server_date) return std::nullopt;
  const auto gap = probe.asked_at - *probe.answer->server_date;
  if (gap < kClockTolerance && gap > -kClockTolerance) return std::nullopt;
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(gap < gap.zero() ? -gap : gap).count();
  return "this computer's clock is " + std::to_string(minutes) + " min " + (gap > gap.zero() ? "ahead of" : "behind") +
         " the service's";
}

std::string took(const ServiceProbe& probe) { return "answered in " + std::to_string(probe.took.count()) + " ms"; }

}  // namespace

CheckResult check_service(const DoctorContext& ctx, const ServiceProbe& probe) {
  const std::string& service = ctx.settings.server_url;
  if (!probe.answer) {
    const std::string why = failure_reason(probe.failure);
    try {
      std::rethrow_exception(probe.failure);
    } catch (const HttpError& e) {
      if (e.kind() == HttpFailure::kTls) {
        return fail(kName, service + " cannot be reached safely: " + why + " (see trust)",
                    "The launcher cannot sign in until the trust check passes.");
      }
      if (e.kind() == HttpFailure::kReadTimeout) {
        return fail(kName, service + " took the connection but did not answer: " + why,
                    "The service may be overloaded; try again in a few minutes, or tell Ketrona support.");
      }
    } catch (...) {
      // Told by its reason alone.
    }
    return fail(kName, service + " cannot be reached: " + why,
                "Check the network connection, and the proxy (see proxy).");
  }
  const auto gap = clock_gap(probe);
  const std::string clock = gap ? "; " + *gap : "";
  if (probe.answer->status != 200) {
    return warn(kName,
                service + " " + took(probe) + " with HTTP " + std::to_string(probe.answer->status) +
                    " to the maintenance status; the launcher starts as if it were up" + clock,
                gap ? kSetTheClock : "If the panel does not open, try again later or tell Ketrona support.");
  }
  if (maintenance_gate_closed(*probe.answer)) {
    return warn(kName,
                service + " is under maintenance (" + took(probe) +
                    "): the launcher opens the maintenance page and ends" + clock,
                gap ? kSetTheClock : "Wait until the maintenance is over, then start Ketrona again.");
  }
  if (gap) return warn(kName, service + " is up (" + took(probe) + ")" + clock, kSetTheClock);
  return ok(kName, service + " is up, not under maintenance (" + took(probe) + ")");
}

}  // namespace ketrona::doctor
