#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ketrona {

// The certificates, DER-encoded, that the OS trusts as anchors for TLS servers, where it keeps them in
// a store of its own rather than in files. macOS: its roots, and the certificates that the administrator
// or the user marked as trusted roots in the keychain's trust settings, less those they marked as never
// to be trusted (the user's word over the administrator's). std::nullopt where the OS keeps its CAs in
// files only (Linux, where update-ca-certificates adds a company's CA to the bundle and folder), which
// OpenSSL reads itself. Throws std::runtime_error when the OS's store cannot be read.
std::optional<std::vector<std::string>> read_os_trust_anchors();

}  // namespace ketrona
