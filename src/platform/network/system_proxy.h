#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ketrona {

// What the desktop answers for an address, as the user's other programs learn it: on Linux the GNOME
// or KDE settings and the PAC file they name, through libproxy; on macOS System Settings, PAC files
// included.
struct SystemProxies {
  // The proxies named, in the order to try them, each a URL: "direct://" for a direct connection,
  // else "http://", "socks5://" and the like, with "user:password@" when the settings hold a login.
  std::vector<std::string> proxies = {};
  // Whether the settings name a PAC file, whether it could be fetched, and what it answered as the
  // file wrote it ("PROXY a:3128; DIRECT"), where the system tells so much: the answer says more than
  // `proxies` (libproxy passes HTTPS entries over and leaves a missing port missing).
  bool pac_file = false;
  bool pac_fetched = false;
  std::optional<std::string> pac_answer = {};
};

// How long the system gets to answer: fetching and running a PAC file included. On Linux each
// question runs in a helper process that is ended at this bound.
inline constexpr std::chrono::seconds kSystemProxyBound{5};

// The system's answer for `url`; nullopt when it gave none (on Linux: none within kSystemProxyBound).
// Blocks until then. Safe to call from any thread.
std::optional<SystemProxies> system_proxies_for(const std::string& url);

}  // namespace ketrona
