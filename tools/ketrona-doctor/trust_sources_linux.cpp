#include <curl/curl.h>

#include <memory>

#include "ketrona-doctor/trust_sources.h"
#include "net/thread_handle.h"

namespace ketrona::doctor {

const char* const kUntrustedCaHint =
    "If your network inspects TLS with a CA of its own, add that CA to the system's trust (Debian: copy it to "
    "/usr/local/share/ca-certificates/ as a .crt file and run update-ca-certificates); otherwise someone is "
    "listening in: use another network.";

std::string os_trust_sources() {
  struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  const std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
  const CaLocations system = easy ? libcurl_ca_locations(easy.get()) : CaLocations{};
  std::string text = "the system's CAs";
  if (!system.bundle.empty() || !system.directory.empty()) {
    text +=
        " in " + system.bundle + (system.bundle.empty() || system.directory.empty() ? "" : " and ") + system.directory;
  }
  return text;
}

}  // namespace ketrona::doctor
