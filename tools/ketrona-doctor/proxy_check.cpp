// The way to the service: a proxy the user did not know of, or one the launcher did not take, is a
// common cause of "cannot connect".
#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"
#include "ketrona-doctor/proxy_login.h"
#include "ketrona-doctor/wording.h"
#include "net/proxy_resolver.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "proxy";

constexpr const char* kIfANetworkNeedsOne =
    "If this network needs a proxy, check the proxy settings; the launcher asks them again at its next request.";

// A direct route, in the words of the source that chose it.
std::string direct_by(RouteSource source) {
  if (source == RouteSource::kEnvironment) {
    return "direct: the environment's proxy variables leave the service out (no_proxy, or no proxy for https)";
  }
  if (source == RouteSource::kPacFile) return "direct, as the PAC file answers for the service";
  return "direct: no proxy in the environment, none in the desktop settings";
}

}  // namespace

CheckResult check_proxy(const DoctorContext& ctx) {
  const std::string& service = ctx.settings.server_url;
  std::optional<ProxyRoute> route;
  try {
    // Asked as the launcher's first request asks, within its time-out.
    route = ctx.proxies.route_for(service, kMaintenanceTimeoutAtStart);
  } catch (const std::exception& e) {
    return warn(kName, "cannot tell: " + outside_text(e.what()), "Tell Ketrona support what it says.");
  }
  if (!route) {
    return fail(kName, outside_text(service) + " is no address a request can take",
                "Tell Ketrona support: this build names its service wrongly.");
  }
  switch (route->source) {
    case RouteSource::kPacFileUnfetched:
      return warn(kName, "direct: the PAC file that the desktop settings name could not be fetched",
                  kIfANetworkNeedsOne);
    case RouteSource::kSystemUnanswered:
      return warn(
          kName,
          "direct: the desktop settings named no proxy within " + std::to_string(kSystemProxyBound.count()) + " s",
          kIfANetworkNeedsOne);
    case RouteSource::kEnvironment:
    case RouteSource::kDesktopSettings:
    case RouteSource::kPacFile: break;
  }
  if (route->proxy.empty()) return ok(kName, direct_by(route->source));
  return ok(kName, "through " + outside_text(route->shown()) + ", from the " +
                       std::string(route_source_name(route->source)) +
                       (proxy_has_login(route->proxy) ? "; with a login, not shown" : ""));
}

}  // namespace ketrona::doctor
