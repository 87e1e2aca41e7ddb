#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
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
  // Serves the certificates kept in `certificate_dir` (made there when missing, see devcert::ensure):
  // a server started again on the same directory keeps the CA that its clients trust.
  explicit LocalHttpsServer(const std::filesystem::path& certificate_dir);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Its TLS context: session settings and statistics, such as how many handshakes resumed a session.
  SSL_CTX& tls() { return *server_->ssl_context(); }
  // Listens from now on, on `port` or else on a free one; returns once the server accepts connections.
  void start(int port = 0);

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url() const;  // "https://127.0.0.1:PORT"
  [[nodiscard]] std::string ca_file() const { return files_.ca.string(); }

 private:
  using MakeCertificates = std::function<devcert::CertificateFiles(const std::filesystem::path& own_dir)>;
  explicit LocalHttpsServer(const MakeCertificates& make_certificates);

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
