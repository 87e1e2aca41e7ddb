#include "net/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace ketrona {
namespace {

// False when the file is there but could not be read whole: out of descriptors, unreadable, or caught
// half written. A file that is not there is no failure: its CAs are gone.
bool load_pem_file(X509_STORE* store, const std::string& path) {
  if (X509_STORE_load_file(store, path.c_str()) == 1) return true;
  std::error_code error;
  return !std::filesystem::exists(path, error) && !error;
}

// A certificate OpenSSL cannot decode adds nothing, as it would at every reading.
void add_der_certificate(X509_STORE* store, const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  if (X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()))) {
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
}

}  // namespace

TrustStore::TrustStore(CaLocations system, std::string extra_ca_file, OsAnchorSource os_anchors)
    : system_(std::move(system)), extra_ca_file_(std::move(extra_ca_file)), os_anchors_(std::move(os_anchors)) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

void TrustStore::install(SSL_CTX* ctx, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  refresh(now);
  if (store_ != nullptr) SSL_CTX_set1_cert_store(ctx, store_);
}

void TrustStore::prepare(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  refresh(now);
}

void TrustStore::refresh(Clock::time_point now) {
  if (store_ != nullptr && !last_reading_failed_ && now - read_at_ < kMaxAge) return;
  const Reading fresh = read();
  if (fresh.store != nullptr && (fresh.whole || store_ == nullptr)) {
    X509_STORE_free(store_);
    store_ = fresh.store;
    read_at_ = now;
  } else {
    X509_STORE_free(fresh.store);
  }
  last_reading_failed_ = !fresh.whole;
}

TrustStore::Reading TrustStore::read() const {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return {.store = nullptr, .whole = false};
  bool whole = add_system_cas(store);
  if (!extra_ca_file_.empty()) whole = load_pem_file(store, extra_ca_file_) && whole;
  // The flags libcurl gives the stores it fills itself: chains are built from trusted CAs first (a
  // server may still send a legacy intermediate), and a trusted intermediate may end a chain.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // A certificate decodes its extensions once, on first use; done here for those read now, before any
  // other thread sees the store, they are only ever read by the threads that share them.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) X509_check_purpose(cert, -1, 0);
  }
  ERR_clear_error();
  return {.store = store, .whole = whole};
}

bool TrustStore::add_system_cas(X509_STORE* store) const {
  std::optional<std::vector<std::string>> anchors;
  try {
    anchors = os_anchors_();
  } catch (const std::exception&) {
    return false;  // and no files instead: they are not what this OS trusts
  }
  if (anchors) {
    for (const std::string& der : *anchors) add_der_certificate(store, der);
    return true;
  }
  if (system_.bundle.empty() && system_.directory.empty()) {
    X509_STORE_set_default_paths(store);
    return true;
  }
  // Looked up by subject hash when a chain needs one: only the CAs in use are ever read.
  if (!system_.directory.empty()) X509_STORE_load_path(store, system_.directory.c_str());
  return system_.bundle.empty() || load_pem_file(store, system_.bundle);
}

}  // namespace ketrona
