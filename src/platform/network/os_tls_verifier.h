#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ketrona {

// What a verifier says of a TLS server's certificates.
enum class TlsChainVerdict { kTrusted, kUntrusted, kExpired, kNotYetValid, kNameMismatch, kRevoked };

// What a TLS server showed of itself during the handshake, for a verifier to judge.
struct TlsPeerChain {
  std::vector<std::string> certificates;        // DER: the server's own first, then those it sent with it
  std::string host;                             // the name the server was asked for; empty: none to check
  std::vector<std::string> extra_anchors = {};  // DER: CAs trusted beside the system's, never instead of them
};

// Judges a chain for TLS server use. Never throws.
using TlsChainVerifier = std::function<TlsChainVerdict(const TlsPeerChain&)>;

// The OS's own verifier, where the OS decides trust by rules that are its alone: on macOS the
// Security framework's, which applies the keychain's trust settings ("Never Trust" on any certificate
// of the chain, settings bound to a policy or a host), Apple's distrust of roots and its limits on
// server certificates. Empty on Linux, whose trust is the CA bundle and folder that OpenSSL reads.
// The verifier may block while the system fetches what it lacks (an intermediate, a revocation status).
TlsChainVerifier os_tls_chain_verifier();

}  // namespace ketrona
