#pragma once

#include <openssl/types.h>

#include <chrono>
#include <mutex>
#include <string>

namespace ketrona {

// Where the system keeps its CAs: a PEM bundle and a directory of hashed certificate files, either
// of which may be empty. Both empty means OpenSSL's own default places.
struct CaLocations {
  std::string bundle;
  std::string directory;
};

// The certificates that servers are verified against, read once and then shared by the connections
// of every thread: the system's CAs and an extra PEM file beside them. Parsing a system bundle of
// some 140 CAs costs more CPU than a whole TLS handshake, and a copy per connection or per thread
// costs memory. Read again once it is a day old (as libcurl does with its own cache), so that a
// change to the system's CAs reaches a launcher that runs for days. Safe to use from any thread.
class TrustStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::hours kMaxAge{24};

  TrustStore(CaLocations system, std::string extra_ca_file);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes ctx verify its peer against the store, reading the files first when they have not been
  // read yet or were read kMaxAge ago. Files that cannot be read add nothing (and leave no error
  // behind for the handshake to trip over); verification then fails for what they would have trusted.
  void install(SSL_CTX* ctx, Clock::time_point now = Clock::now());

 private:
  [[nodiscard]] X509_STORE* read() const;

  const CaLocations system_;
  const std::string extra_ca_file_;
  std::mutex mutex_;
  X509_STORE* store_ = nullptr;  // guarded by mutex_; each connection's context holds a reference of its own
  Clock::time_point read_at_;
};

}  // namespace ketrona
