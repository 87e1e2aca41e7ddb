// The way to the service: a proxy the user did not know of, or one the launcher did not take, is a
// common cause of "cannot connect".
#include "core/panel_api.h"
#include "core/settings.h"
#include "ketrona-doctor/network_checks.h"
#include "ketrona-doctor/proxy_route.h"
#include "ketrona-doctor/wording.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kName = "proxy";

std::string source_of(const ProxyRoute& route) {
  if (route.source == ProxyRoute::Source::kEnvironment) return "the environment's " + route.variable;
  return "the desktop's proxy settings";
}

}  // namespace

CheckResult check_proxy(const DoctorContext& ctx) {
  ProxyRoute route;
  try {
    route = proxy_route(ctx.settings.server_url, ctx.environment, ctx.proxies, kMaintenanceTimeoutAtStart);
  } catch (const std::exception&) {
    return warn(kName,
                "the desktop's proxy settings named no way within " +
                    std::to_string(kMaintenanceTimeoutAtStart.count() / 1000) +
                    " s: the launcher's requests fail meanwhile",
                "Check the proxy settings: a PAC file whose server does not answer holds every request.");
  }
  if (!route.proxy && route.source == ProxyRoute::Source::kEnvironment) {
    return ok(kName, "direct: " + source_of(route) + " exempts the service from the environment's proxy");
  }
  if (!route.proxy) return ok(kName, "direct: no proxy in the environment, none in the desktop's proxy settings");
  const auto shown = proxy_without_login(*route.proxy);
  if (!shown) {
    return warn(kName, "the proxy that " + source_of(route) + " names is no address libcurl can read",
                "Correct the proxy address (scheme://host:port) in " + source_of(route) + ".");
  }
  return ok(kName, "through " + outside_text(*shown) + ", from " + source_of(route) +
                       (proxy_has_login(*route.proxy) ? "; with a login, not shown" : ""));
}

}  // namespace ketrona::doctor
