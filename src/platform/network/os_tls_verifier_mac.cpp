#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "platform/network/os_tls_verifier.h"
#include "platform/system/cf_owned.h"

namespace ketrona {
namespace {

// Appends the certificates to `into`; false when one cannot be read, so that no other takes its place.
bool append_certificates(CFMutableArrayRef into, const std::vector<std::string>& ders) {
  for (const std::string& der : ders) {
    const CfOwned<CFDataRef> data(
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(der.data()), static_cast<CFIndex>(der.size())));
    if (data.get() == nullptr) return false;
    const CfOwned<SecCertificateRef> certificate(SecCertificateCreateWithData(nullptr, data.get()));
    if (certificate.get() == nullptr) return false;
    CFArrayAppendValue(into, certificate.get());
  }
  return true;
}

TlsChainVerdict verdict_of(CFErrorRef error) {
  if (error == nullptr) return TlsChainVerdict::kUntrusted;
  switch (CFErrorGetCode(error)) {
    case errSecCertificateExpired: return TlsChainVerdict::kExpired;
    case errSecCertificateNotValidYet: return TlsChainVerdict::kNotYetValid;
    case errSecHostNameMismatch: return TlsChainVerdict::kNameMismatch;
    case errSecCertificateRevoked: return TlsChainVerdict::kRevoked;
    default: return TlsChainVerdict::kUntrusted;
  }
}

TlsChainVerdict verify_with_security_framework(const TlsPeerChain& peer) {
  const CfOwned<CFMutableArrayRef> chain(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  if (chain.get() == nullptr || peer.certificates.empty() || !append_certificates(chain.get(), peer.certificates)) {
    return TlsChainVerdict::kUntrusted;
  }
  const CfOwned<CFStringRef> host(
      peer.host.empty()
          ? nullptr
          : CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(peer.host.data()),
                                    static_cast<CFIndex>(peer.host.size()), kCFStringEncodingUTF8, false));
  if (!peer.host.empty() && host.get() == nullptr) return TlsChainVerdict::kNameMismatch;
  const CfOwned<SecPolicyRef> policy(SecPolicyCreateSSL(true, host.get()));
  CfOwned<SecTrustRef> trust;
  if (policy.get() == nullptr ||
      SecTrustCreateWithCertificates(chain.get(), policy.get(), trust.out()) != errSecSuccess ||
      trust.get() == nullptr) {
    return TlsChainVerdict::kUntrusted;
  }
  if (!peer.extra_anchors.empty()) {
    // Setting anchors alone would trust them instead of the system's; the second call adds the system's back.
    const CfOwned<CFMutableArrayRef> anchors(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    if (anchors.get() == nullptr || !append_certificates(anchors.get(), peer.extra_anchors) ||
        SecTrustSetAnchorCertificates(trust.get(), anchors.get()) != errSecSuccess ||
        SecTrustSetAnchorCertificatesOnly(trust.get(), false) != errSecSuccess) {
      return TlsChainVerdict::kUntrusted;
    }
  }
  CfOwned<CFErrorRef> error;
  if (SecTrustEvaluateWithError(trust.get(), error.out())) return TlsChainVerdict::kTrusted;
  return verdict_of(error.get());
}

}  // namespace

TlsChainVerifier os_tls_chain_verifier() { return verify_with_security_framework; }

}  // namespace ketrona
