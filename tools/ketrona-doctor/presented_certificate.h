#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace ketrona::doctor {

// What a TLS server shows of itself: the names of its certificate and of the top of the chain it sends.
struct PresentedCertificate {
  std::string subject;
  std::string issuer;      // of the server's own certificate
  std::string top_issuer;  // of the last certificate the server sent; the same when it sent one
  std::string expires;
};

// Reads the certificates that the server at `url` shows, on the route the launcher's client takes:
// `proxy` as CURLOPT_PROXY takes it ("" for a direct connection). Only the handshake is made, with
// verification off so that a certificate that would be refused can still be read: nothing is sent,
// and nothing read is trusted. Nothing when no handshake could be made within `timeout`.
std::optional<PresentedCertificate> presented_certificate(const std::string& url, const std::string& proxy,
                                                          std::chrono::milliseconds timeout);

}  // namespace ketrona::doctor
