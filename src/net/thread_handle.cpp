#include "net/thread_handle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "net/http_client.h"
#include "net/trust_store.h"

namespace ketrona {
namespace {

// What a client trusts: its extra CAs, and the verifier a test put in the OS's place (none: the OS's).
struct Trust {
  std::string extra_ca_file;
  const TlsChainVerifier* test_verifier = nullptr;
  auto operator<=>(const Trust&) const = default;
};

Trust trust_of(const HttpOptions& options) {
  return {.extra_ca_file = options.extra_ca_file, .test_verifier = options.tls_verifier_for_tests.get()};
}

// The trust store of every thread's transfers that trust the same: made on first use and kept until
// the process ends, as detached threads may use it to the last.
TrustStore& trust_store_for(const Trust& trust, CURL* easy) {
  static auto& guard = *new std::mutex;
  static auto& stores = *new std::map<Trust, TrustStore*>;
  const std::lock_guard lock(guard);
  TrustStore*& store = stores[trust];
  if (store == nullptr) {
    store = new TrustStore(libcurl_ca_locations(easy), trust.extra_ca_file,
                           trust.test_verifier != nullptr ? *trust.test_verifier : os_tls_chain_verifier());
  }
  return *store;
}

// The host of the address the transfer is at, a redirect's included; brackets of an IPv6 address
// taken off. Empty when libcurl cannot tell.
std::string current_host(CURL* easy) {
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) return "";
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return "";
  }
  std::string text(host);
  curl_free(host);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return text;
}

// Called for each new connection, after libcurl has set up its TLS context.
CURLcode install_store(CURL* easy, void* ssl_ctx, void* store) {
  try {
    static_cast<TrustStore*>(store)->install(static_cast<SSL_CTX*>(ssl_ctx), current_host(easy));
  } catch (...) {
    return CURLE_OUT_OF_MEMORY;  // nothing may leave into libcurl; the connection is not made
  }
  return CURLE_OK;
}

// Sets a reset handle to verify against the trust store instead of reading the CA files itself.
void verify_with(CURL* easy, TrustStore& store) {
  if (curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &install_store) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &store) != CURLE_OK) {
    throw HttpError(HttpFailure::kOther, "libcurl lacks a required option");
  }
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// A client trusting otherwise gets a fresh handle, so that no connection or TLS session made under
// other trust is reused; a handle whose transfer failed is not used again.
struct Kept {
  std::unique_ptr<CURL, EasyCleanup> handle;
  Trust trust;
  TrustStore* store = nullptr;
};

Kept& thread_kept() {
  thread_local Kept kept;
  return kept;
}

}  // namespace

CaLocations libcurl_ca_locations(CURL* easy) {
  const auto info = [easy](CURLINFO what) {
    char* text = nullptr;
    return curl_easy_getinfo(easy, what, &text) == CURLE_OK && text != nullptr ? std::string(text) : std::string();
  };
  return {.bundle = info(CURLINFO_CAINFO), .directory = info(CURLINFO_CAPATH)};
}

CURL* take_thread_handle(const HttpOptions& options) {
  Kept& kept = thread_kept();
  const Trust trust = trust_of(options);
  if (kept.handle && kept.trust == trust) {
    curl_easy_reset(kept.handle.get());
  } else {
    std::unique_ptr<CURL, EasyCleanup> fresh(curl_easy_init());
    if (!fresh) throw HttpError(HttpFailure::kOther, "cannot start a transfer");
    TrustStore& store = trust_store_for(trust, fresh.get());
    // Read before the request waits for the system to name its proxy, not after, at its connection.
    store.prepare();
    kept = {std::move(fresh), trust, &store};
  }
  verify_with(kept.handle.get(), *kept.store);
  return kept.handle.get();
}

void discard_thread_handle() { thread_kept().handle.reset(); }

}  // namespace ketrona
