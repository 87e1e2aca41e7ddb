#include "net/thread_handle.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "net/http_client.h"
#include "net/trust_store.h"

namespace ketrona {
namespace {

// The system's CAs where this libcurl would read them itself.
CaLocations libcurl_cas(CURL* easy) {
  const auto info = [easy](CURLINFO what) {
    char* text = nullptr;
    return curl_easy_getinfo(easy, what, &text) == CURLE_OK && text != nullptr ? std::string(text) : std::string();
  };
  return {.bundle = info(CURLINFO_CAINFO), .directory = info(CURLINFO_CAPATH)};
}

// What the transfers of every thread trusting the same extra CAs share: the trust store, and a
// libcurl share of TLS sessions and resolved names.
class SharedTls {
 public:
  SharedTls(CaLocations system, const std::string& extra_ca_file)
      : trust_(std::move(system), extra_ca_file), share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedTls::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedTls::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  SharedTls(const SharedTls&) = delete;
  SharedTls& operator=(const SharedTls&) = delete;
  ~SharedTls() = delete;  // lives until the process ends: detached threads may use it to the last

  // Made on first use for each extra CA file, then kept.
  static SharedTls& trusting(const std::string& extra_ca_file, CURL* easy) {
    static auto& guard = *new std::mutex;
    static auto& all = *new std::map<std::string, SharedTls*>;
    const std::lock_guard lock(guard);
    SharedTls*& shared = all[extra_ca_file];
    if (shared == nullptr) shared = new SharedTls(libcurl_cas(easy), extra_ca_file);
    return *shared;
  }

  // Sets a new handle to use the share; kept through curl_easy_reset.
  void join(CURL* easy) const {
    if (share_ != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  }

  // Sets a reset handle to verify against the trust store instead of reading the CA files itself.
  void verify_with_store(CURL* easy) {
    if (curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &SharedTls::install_store) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this) != CURLE_OK) {
      throw HttpError(HttpFailure::kOther, "libcurl lacks a required option");
    }
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedTls*>(self)->locks_[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<SharedTls*>(self)->locks_[data].unlock(); }
  // Called for each new connection, after libcurl has set up its TLS context.
  static CURLcode install_store(CURL*, void* ssl_ctx, void* self) {
    static_cast<SharedTls*>(self)->trust_.install(static_cast<SSL_CTX*>(ssl_ctx));
    return CURLE_OK;
  }

  TrustStore trust_;
  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// A client trusting another extra CA gets a fresh handle, so that no connection verified against
// other trust is reused; a handle whose transfer failed is not used again.
struct Kept {
  std::unique_ptr<CURL, EasyCleanup> handle;
  std::string extra_ca_file;
  SharedTls* shared = nullptr;
};

Kept& thread_kept() {
  thread_local Kept kept;
  return kept;
}

}  // namespace

CURL* take_thread_handle(const std::string& extra_ca_file) {
  Kept& kept = thread_kept();
  if (kept.handle && kept.extra_ca_file == extra_ca_file) {
    curl_easy_reset(kept.handle.get());
  } else {
    std::unique_ptr<CURL, EasyCleanup> fresh(curl_easy_init());
    if (!fresh) throw HttpError(HttpFailure::kOther, "cannot start a transfer");
    SharedTls& shared = SharedTls::trusting(extra_ca_file, fresh.get());
    shared.join(fresh.get());
    kept = {std::move(fresh), extra_ca_file, &shared};
  }
  kept.shared->verify_with_store(kept.handle.get());
  return kept.handle.get();
}

void discard_thread_handle() { thread_kept().handle.reset(); }

}  // namespace ketrona
