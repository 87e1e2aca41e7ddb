#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_resolver.h"

namespace ketrona::doctor {

// The way a request to a URL takes, and who chose it. A seam over the launcher's resolver: the
// environment first (as libcurl reads it, no_proxy included), then the desktop's settings.
struct ProxyRoute {
  enum class Source {
    kEnvironment,  // a variable of the environment names the proxy, or no_proxy exempts the host
    kDesktop,      // the desktop's settings (their PAC file included)
  } source = Source::kDesktop;
  std::string variable;              // the environment's variable that decided
  std::optional<std::string> proxy;  // the proxy as libcurl takes it, login included; nothing: direct
};

// Asks `environment`, then `resolver`, as a request to `url` would, waiting for the desktop's settings
// up to `wait`. Throws HttpError(kConnection) when they do not answer in time.
ProxyRoute proxy_route(const std::string& url, const Environment& environment, ProxyResolver& resolver,
                       std::chrono::milliseconds wait);

// "http://host:port" of a proxy address: its kind, host and port, never its login. Nothing for what
// is no address.
std::optional<std::string> proxy_without_login(const std::string& proxy);
// Whether the address carries a login ("user:password@").
bool proxy_has_login(const std::string& proxy);
// The login of a proxy address in every form a text may show it: "user:password" as written and
// decoded, and the password alone, as written and decoded. Empty when it has none.
std::vector<std::string> proxy_logins(const std::string& proxy);

}  // namespace ketrona::doctor
