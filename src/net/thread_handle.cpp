#include "net/thread_handle.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "net/http_client.h"
#include "net/trust_store.h"

namespace ketrona {
namespace {

// The trust store of every thread's transfers that trust the same extra CAs: made on first use and
// kept until the process ends, as detached threads may use it to the last.
TrustStore& trust_store_for(const std::string& extra_ca_file, CURL* easy) {
  static auto& guard = *new std::mutex;
  static auto& stores = *new std::map<std::string, TrustStore*>;
  const std::lock_guard lock(guard);
  TrustStore*& store = stores[extra_ca_file];
  if (store == nullptr) store = new TrustStore(libcurl_ca_locations(easy), extra_ca_file);
  return *store;
}

// Called for each new connection, after libcurl has set up its TLS context.
CURLcode install_store(CURL*, void* ssl_ctx, void* store) {
  static_cast<TrustStore*>(store)->install(static_cast<SSL_CTX*>(ssl_ctx));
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

// A client trusting another extra CA gets a fresh handle, so that no connection or TLS session made
// under other trust is reused; a handle whose transfer failed is not used again.
struct Kept {
  std::unique_ptr<CURL, EasyCleanup> handle;
  std::string extra_ca_file;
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

CURL* take_thread_handle(const std::string& extra_ca_file) {
  Kept& kept = thread_kept();
  if (kept.handle && kept.extra_ca_file == extra_ca_file) {
    curl_easy_reset(kept.handle.get());
  } else {
    std::unique_ptr<CURL, EasyCleanup> fresh(curl_easy_init());
    if (!fresh) throw HttpError(HttpFailure::kOther, "cannot start a transfer");
    TrustStore& store = trust_store_for(extra_ca_file, fresh.get());
    // Read before the request waits for the system to name its proxy, not after, at its connection.
    store.prepare();
    kept = {std::move(fresh), extra_ca_file, &store};
  }
  verify_with(kept.handle.get(), *kept.store);
  return kept.handle.get();
}

void discard_thread_handle() { thread_kept().handle.reset(); }

}  // namespace ketrona
