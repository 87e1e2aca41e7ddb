#pragma once

#include <string>
#include <vector>

namespace ketrona {

// `text` with the login ("user:password") of each of `proxies` (URLs, with or without a scheme)
// replaced by "***" wherever it stands: libcurl quotes a proxy's address whole when it cannot use
// it, and a failure's text may reach the log.
std::string without_proxy_logins(std::string text, const std::vector<std::string>& proxies);

}  // namespace ketrona
