#pragma once

#include <string>
#include <vector>

namespace ketrona {

// The proxies that the desktop names for `url`, in the order to try them, as the user's other
// programs learn them: on Linux the GNOME or KDE settings and PAC files, through libproxy; on macOS
// System Settings, PAC files included. Each is a URL: "direct://" for a direct connection, else
// "http://", "socks5://" and the like, with "user:password@" when the settings hold a login. Empty
// when the system cannot tell. Blocks until the system answers, which may mean fetching and running
// a PAC file; safe to call from any thread.
std::vector<std::string> system_proxies_for(const std::string& url);

}  // namespace ketrona
