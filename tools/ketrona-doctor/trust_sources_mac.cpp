#include "ketrona-doctor/trust_sources.h"

namespace ketrona::doctor {

const char* const kUntrustedCaHint =
    "If your network inspects TLS with a CA of its own, add that CA to the keychain and set it to \"Always "
    "Trust\" for SSL (Keychain Access, or ask your administrator); otherwise someone is listening in: use another "
    "network.";

std::string os_trust_sources() {
  return "macOS's own verifier: the keychain's roots and the trust settings of the administrator and the user";
}

}  // namespace ketrona::doctor
