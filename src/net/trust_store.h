#pragma once

#include <openssl/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/os_tls_verifier.h"

namespace ketrona {

// Where the system keeps its CAs in files: a PEM bundle and a directory of hashed certificate files,
// either of which may be empty. Both empty means OpenSSL's own default places.
struct CaLocations {
  std::string bundle;
  std::string directory;
};

// How servers are verified, shared by the connections of every thread: against the system's trust and
// the CAs of an extra PEM file beside it, never instead of it. Where the OS has a verifier of its own
// (macOS), each server's chain is handed to it during the handshake with the extra CAs as anchors
// beside the system's; elsewhere OpenSSL verifies against the system's CA files at `system` and the
// extra ones, read once and kept: parsing a bundle of some 140 CAs costs more CPU than a whole TLS
// handshake, and a copy per connection or per thread costs memory. Never a path where the libraries
// were built. Files are read again once a day old (as libcurl does with its own cache), so that a
// change to them reaches a launcher that runs for days. Safe to use from any thread.
class TrustStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::hours kMaxAge{24};

  TrustStore(CaLocations system, std::string extra_ca_file, TlsChainVerifier os_verifier = os_tls_chain_verifier());
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes ctx verify its peer, reading the CA files first when they have not been read yet or were
  // read kMaxAge ago; `url_host` is the host of the address the connection is for (the OS's verifier
  // checks the name the server was asked for). A peer that is not trusted ends the handshake, whatever
  // its TLS library would do after it (a libcurl built to ask Apple's verifier on its own never gets
  // to). A file that is not there adds nothing. A reading that fails (out of descriptors, a file caught
  // while it is rewritten) keeps the CAs read before, if any, and is tried again with the next
  // connection; with none before, what it could read is used meanwhile. No error is left behind for
  // the handshake to trip over.
  void install(SSL_CTX* ctx, std::string_view url_host, Clock::time_point now = Clock::now());
  // Reads the CAs now when install() would, so that the connection to come need not: for a caller
  // with time on its hands, such as a request waiting for the system to name its proxy.
  void prepare(Clock::time_point now = Clock::now());

 private:
  struct Reading {
    X509_STORE* store;
    std::shared_ptr<const std::vector<std::string>> extra_anchors;  // DER, for the OS's verifier
    bool whole;                                                     // every source that is there was read
  };
  // Reads the CAs when they have not been read yet, the last reading failed or it is kMaxAge old.
  // REQUIRES: mutex_ is held.
  void refresh(Clock::time_point now);
  [[nodiscard]] Reading read() const;
  [[nodiscard]] bool add_system_cas(X509_STORE* store) const;

  const CaLocations system_;
  const std::string extra_ca_file_;
  const TlsChainVerifier os_verifier_;
  std::mutex mutex_;
  X509_STORE* store_ = nullptr;  // guarded by mutex_; each connection's context holds a reference of its own
  std::shared_ptr<const std::vector<std::string>> extra_anchors_;  // guarded by mutex_
  Clock::time_point read_at_;                                      // guarded by mutex_
  bool last_reading_failed_ = false;                               // guarded by mutex_
};

}  // namespace ketrona
