#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "devcert/devcert.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

// An HTTPS server on 127.0.0.1 with an ephemeral port and development certificates of its own.
// Set the routes on routes() before start(); the destructor stops the server and joins its threads,
// so handlers must return by themselves.
class LocalHttpsServer {
 public:
  // Whether the certificate the server shows verifies against ca_file().
  enum class Certificate { kTrusted, kExpired, kUntrusted };

  explicit LocalHttpsServer(Certificate certificate = Certificate::kTrusted);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Listens from now on; returns once the server accepts connections.
  void start();

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url() const;  // "https://127.0.0.1:PORT"
  [[nodiscard]] std::string ca_file() const { return files_.ca.string(); }

 private:
  TempDir dir_;
  devcert::CertificateFiles files_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  std::atomic<bool> listening_ended_{false};
  int port_ = -1;
};

// `text` in the gzip content coding, as a server sends it with "Content-Encoding: gzip".
std::string gzip_coded(const std::string& text);

}  // namespace ketrona::testing
