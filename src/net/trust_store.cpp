#include "net/trust_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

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

std::string der_of(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  std::string der(reinterpret_cast<const char*>(bytes), length > 0 ? static_cast<std::size_t>(length) : 0);
  OPENSSL_free(bytes);
  return der;
}

std::vector<std::string> certificates_of(X509_STORE* store) {
  std::vector<std::string> ders;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) ders.push_back(der_of(cert));
  }
  return ders;
}

bool is_ip_address(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// What one connection's handshake hands to the OS's verifier; lives as long as the connection's context.
struct OsCheck {
  TlsChainVerifier verifier;
  std::string url_host;
  std::shared_ptr<const std::vector<std::string>> extra_anchors;
};

void free_os_check(void*, void* check, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<OsCheck*>(check); }

int os_check_index() {
  static const int index =
      CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, 0, nullptr, nullptr, nullptr, free_os_check);
  return index;
}

// The server's certificate, then the others it sent, in its order.
std::vector<std::string> chain_of(X509_STORE_CTX* store_ctx) {
  std::vector<std::string> chain;
  X509* leaf = X509_STORE_CTX_get0_cert(store_ctx);
  if (leaf == nullptr) return chain;
  chain.push_back(der_of(leaf));
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store_ctx);
  for (int i = 0; i < sk_X509_num(sent); ++i) {
    if (X509* cert = sk_X509_value(sent, i); cert != nullptr && X509_cmp(cert, leaf) != 0)
      chain.push_back(der_of(cert));
  }
  return chain;
}

// The name the server was asked for: the one libcurl sent it (every host it names); a server reached
// by its address is sent none, and is then the address itself, or, when the connection is for a named
// host, a proxy reached by its address, whose address libcurl checks as it checks every name.
std::string peer_host(X509_STORE_CTX* store_ctx, const std::string& url_host) {
  const auto* ssl =
      static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (const char* sent = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr) return sent;
  return is_ip_address(url_host) ? url_host : "";
}

int x509_error_of(TlsChainVerdict verdict) {
  switch (verdict) {
    case TlsChainVerdict::kExpired: return X509_V_ERR_CERT_HAS_EXPIRED;
    case TlsChainVerdict::kNotYetValid: return X509_V_ERR_CERT_NOT_YET_VALID;
    case TlsChainVerdict::kNameMismatch: return X509_V_ERR_HOSTNAME_MISMATCH;
    case TlsChainVerdict::kRevoked: return X509_V_ERR_CERT_REVOKED;
    default: return X509_V_ERR_CERT_UNTRUSTED;
  }
}

int refuse(X509_STORE_CTX* store_ctx, void*) {
  X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_CERT_UNTRUSTED);
  return 0;
}

// OpenSSL's chain verification, replaced by the OS's verdict.
int verify_with_os(X509_STORE_CTX* store_ctx, void* arg) {
  const auto& check = *static_cast<const OsCheck*>(arg);
  TlsChainVerdict verdict = TlsChainVerdict::kUntrusted;
  try {
    TlsPeerChain peer{.certificates = chain_of(store_ctx), .host = peer_host(store_ctx, check.url_host)};
    if (check.extra_anchors) peer.extra_anchors = *check.extra_anchors;
    verdict = check.verifier(peer);
  } catch (...) {
    // Out of memory: not trusted.
  }
  if (verdict == TlsChainVerdict::kTrusted) return 1;
  X509_STORE_CTX_set_error(store_ctx, x509_error_of(verdict));
  return 0;
}

}  // namespace

TrustStore::TrustStore(CaLocations system, std::string extra_ca_file, TlsChainVerifier os_verifier)
    : system_(std::move(system)), extra_ca_file_(std::move(extra_ca_file)), os_verifier_(std::move(os_verifier)) {}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

void TrustStore::install(SSL_CTX* ctx, std::string_view url_host, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  refresh(now);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (!os_verifier_) {
    if (store_ != nullptr) SSL_CTX_set1_cert_store(ctx, store_);
    return;
  }
  auto check = std::make_unique<OsCheck>(OsCheck{os_verifier_, std::string(url_host), extra_anchors_});
  if (SSL_CTX_set_ex_data(ctx, os_check_index(), check.get()) != 1) {
    // The context cannot hold it: nothing is trusted, rather than what OpenSSL would trust.
    SSL_CTX_set_cert_verify_callback(ctx, refuse, nullptr);
    return;
  }
  SSL_CTX_set_cert_verify_callback(ctx, verify_with_os, check.release());
}

void TrustStore::prepare(Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  refresh(now);
}

void TrustStore::refresh(Clock::time_point now) {
  if (store_ != nullptr && !last_reading_failed_ && now - read_at_ < kMaxAge) return;
  Reading fresh = read();
  if (fresh.store != nullptr && (fresh.whole || store_ == nullptr)) {
    X509_STORE_free(store_);
    store_ = fresh.store;
    extra_anchors_ = std::move(fresh.extra_anchors);
    read_at_ = now;
  } else {
    X509_STORE_free(fresh.store);
  }
  last_reading_failed_ = !fresh.whole;
}

TrustStore::Reading TrustStore::read() const {
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return {.store = nullptr, .extra_anchors = nullptr, .whole = false};
  // The OS's verifier knows the system's CAs itself.
  bool whole = os_verifier_ || add_system_cas(store);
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
  auto anchors = os_verifier_ ? std::make_shared<const std::vector<std::string>>(certificates_of(store)) : nullptr;
  return {.store = store, .extra_anchors = std::move(anchors), .whole = whole};
}

bool TrustStore::add_system_cas(X509_STORE* store) const {
  if (system_.bundle.empty() && system_.directory.empty()) {
    X509_STORE_set_default_paths(store);
    return true;
  }
  // Looked up by subject hash when a chain needs one: only the CAs in use are ever read.
  if (!system_.directory.empty()) X509_STORE_load_path(store, system_.directory.c_str());
  return system_.bundle.empty() || load_pem_file(store, system_.bundle);
}

}  // namespace ketrona
