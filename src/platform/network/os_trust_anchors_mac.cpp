#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/network/os_trust_anchors.h"
#include "platform/system/cf_owned.h"

namespace ketrona {
namespace {

std::string der_of(SecCertificateRef certificate) {
  const CfOwned<CFDataRef> data(SecCertificateCopyData(certificate));
  if (data.get() == nullptr) return {};
  return {reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
          static_cast<std::size_t>(CFDataGetLength(data.get()))};
}

template <typename Each>
void for_each_certificate(CFArrayRef certificates, Each&& each) {
  for (CFIndex i = 0; i < CFArrayGetCount(certificates); ++i) {
    const void* item = CFArrayGetValueAtIndex(certificates, i);
    if (item != nullptr && CFGetTypeID(item) == SecCertificateGetTypeID()) {
      each(static_cast<SecCertificateRef>(const_cast<void*>(item)));
    }
  }
}

// Whether a usage-constraints entry admits TLS server verification: it names no policy, or Apple's
// SSL policy.
bool policy_is_tls(CFDictionaryRef entry) {
  const void* policy = CFDictionaryGetValue(entry, kSecTrustSettingsPolicy);
  if (policy == nullptr) return true;
  if (CFGetTypeID(policy) != SecPolicyGetTypeID()) return false;
  const CfOwned<CFDictionaryRef> properties(
      SecPolicyCopyProperties(static_cast<SecPolicyRef>(const_cast<void*>(policy))));
  if (properties.get() == nullptr) return false;
  const void* oid = CFDictionaryGetValue(properties.get(), kSecPolicyOid);
  return oid != nullptr && CFEqual(oid, kSecPolicyAppleSSL);
}

enum class Verdict { kNone, kTrust, kDeny };

// What one domain's trust settings for a certificate say about TLS servers, as SecTrustSettings.h
// defines them: an empty list trusts it as a root; otherwise the first entry that applies and gives
// a result decides, and an entry without a result trusts as a root. Entries bound to one application
// or one host name are not the launcher's to use; key-usage bounds are not looked at.
Verdict verdict_of(CFArrayRef settings) {
  const CFIndex count = CFArrayGetCount(settings);
  if (count == 0) return Verdict::kTrust;
  for (CFIndex i = 0; i < count; ++i) {
    const void* item = CFArrayGetValueAtIndex(settings, i);
    if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
    const auto entry = static_cast<CFDictionaryRef>(item);
    if (!policy_is_tls(entry) || CFDictionaryContainsKey(entry, kSecTrustSettingsApplication) ||
        CFDictionaryContainsKey(entry, kSecTrustSettingsPolicyString)) {
      continue;
    }
    SInt32 result = static_cast<SInt32>(kSecTrustSettingsResultTrustRoot);
    const void* number = CFDictionaryGetValue(entry, kSecTrustSettingsResult);
    if (number != nullptr && (CFGetTypeID(number) != CFNumberGetTypeID() ||
                              !CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &result))) {
      continue;
    }
    switch (static_cast<SecTrustSettingsResult>(result)) {
      case kSecTrustSettingsResultTrustRoot:
      case kSecTrustSettingsResultTrustAsRoot: return Verdict::kTrust;
      case kSecTrustSettingsResultDeny: return Verdict::kDeny;
      default: break;  // unspecified: the next entry decides
    }
  }
  return Verdict::kNone;
}

// Lays one domain's trust settings over the verdicts of the domains before it.
void apply_domain(SecTrustSettingsDomain domain, std::map<std::string, bool>& trusted) {
  CfOwned<CFArrayRef> certificates;
  const OSStatus status = SecTrustSettingsCopyCertificates(domain, certificates.out());
  if (status == errSecNoTrustSettings) return;
  if (status != errSecSuccess || certificates.get() == nullptr) {
    throw std::runtime_error("cannot read the keychain's trust settings (OSStatus " + std::to_string(status) + ")");
  }
  for_each_certificate(certificates.get(), [&](SecCertificateRef certificate) {
    CfOwned<CFArrayRef> settings;
    // Settings removed meanwhile, or that the system itself cannot read, say nothing.
    if (SecTrustSettingsCopyTrustSettings(certificate, domain, settings.out()) != errSecSuccess ||
        settings.get() == nullptr) {
      return;
    }
    if (const Verdict verdict = verdict_of(settings.get()); verdict != Verdict::kNone) {
      trusted[der_of(certificate)] = verdict == Verdict::kTrust;
    }
  });
}

}  // namespace

std::optional<std::vector<std::string>> read_os_trust_anchors() {
  // Per-user trust settings override the administrator's, which override the system's roots.
  std::map<std::string, bool> trusted;
  CfOwned<CFArrayRef> roots;
  if (const OSStatus status = SecTrustCopyAnchorCertificates(roots.out());
      status != errSecSuccess || roots.get() == nullptr) {
    throw std::runtime_error("cannot read the system's roots (OSStatus " + std::to_string(status) + ")");
  }
  for_each_certificate(roots.get(), [&](SecCertificateRef root) { trusted[der_of(root)] = true; });
  apply_domain(kSecTrustSettingsDomainAdmin, trusted);
  apply_domain(kSecTrustSettingsDomainUser, trusted);

  std::vector<std::string> anchors;
  for (auto& [der, trust] : trusted) {
    if (trust && !der.empty()) anchors.push_back(der);
  }
  return anchors;
}

}  // namespace ketrona
