#include "net/trust_store.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <utility>

namespace ketrona {

TrustStore::TrustStore(CaLocations system, std::string extra_ca_file)
    : system_(std::move(system)), extra_ca_file_(std::move(extra_ca_file)) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

void TrustStore::install(SSL_CTX* ctx, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (store_ == nullptr || now - read_at_ >= kMaxAge) {
    if (X509_STORE* fresh = read()) {
      X509_STORE_free(store_);
      store_ = fresh;
      read_at_ = now;
    }
  }
  if (store_ != nullptr) SSL_CTX_set1_cert_store(ctx, store_);
}

X509_STORE* TrustStore::read() const {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  if (system_.bundle.empty() && system_.directory.empty()) {
    X509_STORE_set_default_paths(store);
  } else {
    if (!system_.bundle.empty()) X509_STORE_load_file(store, system_.bundle.c_str());
    // Looked up by subject hash when a chain needs one: only the CAs in use are ever read.
    if (!system_.directory.empty()) X509_STORE_load_path(store, system_.directory.c_str());
  }
  if (!extra_ca_file_.empty()) X509_STORE_load_file(store, extra_ca_file_.c_str());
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
  return store;
}

}  // namespace ketrona
