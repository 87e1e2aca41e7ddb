#pragma once

#include <openssl/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/os_trust_anchors.h"

namespace ketrona {

// Where the system keeps its CAs in files: a PEM bundle and a directory of hashed certificate files,
// either of which may be empty. Both empty means OpenSSL's own default places.
struct CaLocations {
  std::string bundle;
  std::string directory;
};

// The OS's own trust anchors, as read_os_trust_anchors gives them.
using OsAnchorSource = std::function<std::optional<std::vector<std::string>>()>;

// The certificates that servers are verified against, read once and then shared by the connections
// of every thread: the system's CAs and an extra PEM file beside them. The system's CAs are the OS's
// own anchors where it keeps a store of its own (the keychain), else the files at `system`; never a
// path where the libraries were built. Parsing a system bundle of some 140 CAs costs more CPU than a
// whole TLS handshake, and a copy per connection or per thread costs memory. Read again once it is a
// day old (as libcurl does with its own cache), so that a change to the system's CAs reaches a
// launcher that runs for days. Safe to use from any thread.
class TrustStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::hours kMaxAge{24};

  TrustStore(CaLocations system, std::string extra_ca_file, OsAnchorSource os_anchors = read_os_trust_anchors);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes ctx verify its peer against the store, reading the CAs first when they have not been read
  // yet or were read kMaxAge ago. A file that is not there adds nothing. A reading that fails (out of
  // descriptors, a file caught while it is rewritten, a keychain that cannot be read) keeps the store
  // read before, if any, and is tried again with the next connection; with no store before, what it
  // could read is used meanwhile. No error is left behind for the handshake to trip over.
  void install(SSL_CTX* ctx, Clock::time_point now = Clock::now());
  // Reads the CAs now when install() would, so that the connection to come need not: for a caller
  // with time on its hands, such as a request waiting for the system to name its proxy.
  void prepare(Clock::time_point now = Clock::now());

 private:
  struct Reading {
    X509_STORE* store;
    bool whole;  // every source that is there was read
  };
  // Reads the CAs when they have not been read yet, the last reading failed or it is kMaxAge old.
  // REQUIRES: mutex_ is held.
  void refresh(Clock::time_point now);
  [[nodiscard]] Reading read() const;
  [[nodiscard]] bool add_system_cas(X509_STORE* store) const;

  const CaLocations system_;
  const std::string extra_ca_file_;
  const OsAnchorSource os_anchors_;
  std::mutex mutex_;
  X509_STORE* store_ = nullptr;       // guarded by mutex_; each connection's context holds a reference of its own
  Clock::time_point read_at_;         // guarded by mutex_
  bool last_reading_failed_ = false;  // guarded by mutex_
};

}  // namespace ketrona
