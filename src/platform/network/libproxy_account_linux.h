#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/system_proxy.h"

namespace ketrona {

// What the proxy lookup helper writes to the launcher: each proxy libproxy named, then libproxy's
// own account of the question (what it tells on its debug channel), each proxy ended by a NUL byte
// and the account after an empty one.
std::string lookup_output(const std::vector<std::string>& proxies, const std::string& account);

// The system's answer in what the helper wrote; nullopt for output of another form. libproxy 0.4
// tells in its account what its list leaves out: whether a PAC file decided ("Config is:" names a
// pac+ or wpad:// configuration), whether it could be fetched, and its answer as written ("Pacrunner
// returned:"). Where the account tells none of it (another libproxy), the list alone is the answer.
std::optional<SystemProxies> read_lookup_output(std::string_view output);

}  // namespace ketrona
