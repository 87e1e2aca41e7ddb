#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ketrona::devcert {

template <auto Free>
struct OpenSslFree {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, OpenSslFree<X509_free>>;

// A key and the certificate for it.
struct Identity {
  KeyPtr key;
  CertPtr cert;
};

// Validity in days relative to now: from may be negative, to must be after from.
struct DaysValid {
  int from;
  int to;
};

// A CA that may vouch for 127.0.0.1, ::1 and localhost alone (critical name constraints).
Identity issue_ca(const std::string& common_name, DaysValid days);
// A TLS server certificate for subject_alt_name (as in "DNS:localhost,IP:127.0.0.1"), signed by ca.
Identity issue_server(const Identity& ca, DaysValid days, const std::string& subject_alt_name);
// A TLS server certificate for 127.0.0.1, ::1 and localhost, signed by ca.
Identity issue_loopback_server(const Identity& ca, DaysValid days);

// Whether ca is a CA, limited to the loopback names, whose key is the one given and that stays valid
// for at least the given days.
bool usable_ca(const Identity& ca, int days_ahead);
// Whether server is a loopback server certificate signed by ca that stays valid for the given days.
bool usable_loopback_server(const Identity& server, const Identity& ca, int days_ahead);

std::string to_pem(const X509& cert);
std::string to_pem(const EVP_PKEY& key);
// An empty pointer when the file is missing or holds no such PEM object.
CertPtr read_cert(const std::filesystem::path& file);
KeyPtr read_key(const std::filesystem::path& file);

}  // namespace ketrona::devcert
