#include "platform/network/os_tls_verifier.h"

namespace ketrona {

TlsChainVerifier os_tls_chain_verifier() { return {}; }

}  // namespace ketrona
