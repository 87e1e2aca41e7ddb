#pragma once

#include <string>
#include <vector>

namespace ketrona::doctor {

// Whether a proxy address, as CURLOPT_PROXY takes it, carries a login ("user:password@").
bool proxy_has_login(const std::string& proxy);
// Its login in every form a text may show it: "user:password" as written and decoded, and the
// password alone, as written and decoded. Empty when it has no password.
std::vector<std::string> proxy_logins(const std::string& proxy);

}  // namespace ketrona::doctor
