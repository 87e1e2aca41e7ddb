#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/system_proxy.h"

namespace ketrona {

// Writes what the proxy lookup helper hands the launcher: each proxy libproxy named, then libproxy's
// own account of the question (what it tells on its debug channel), each proxy ended by a NUL byte
// and the account after an empty one. False when it could not all be written.
bool write_lookup_output(std::FILE* out, const std::vector<std::string>& proxies, const std::string& account);

// The system's answer in what the helper wrote; nullopt for output of another form. libproxy 0.4
// tells in its account what its list leaves out: whether a PAC file decided ("Config is:" names a
// pac+ or wpad:// configuration), whether it could be fetched, and its answer as written ("Pacrunner
// returned:"). Where the account tells none of it (another libproxy), the list alone is the answer.
std::optional<SystemProxies> read_lookup_output(std::string_view output);

}  // namespace ketrona
