#include "support/https_server.h"

#include <chrono>
#include <stdexcept>

namespace ketrona::testing {
namespace {

devcert::CertificateFiles certificates_in(const std::filesystem::path& dir, LocalHttpsServer::Certificate certificate) {
  switch (certificate) {
    case LocalHttpsServer::Certificate::kExpired: return devcert::make_flawed(dir, devcert::Flaw::kExpired);
    case LocalHttpsServer::Certificate::kUntrusted: return devcert::make_flawed(dir, devcert::Flaw::kUntrusted);
    case LocalHttpsServer::Certificate::kTrusted: break;
  }
  return devcert::ensure(dir);
}

}  // namespace

LocalHttpsServer::LocalHttpsServer(Certificate certificate)
    : LocalHttpsServer(
          [certificate](const std::filesystem::path& own_dir) { return certificates_in(own_dir, certificate); }) {}

LocalHttpsServer::LocalHttpsServer(const std::filesystem::path& certificate_dir)
    : LocalHttpsServer([&certificate_dir](const std::filesystem::path&) { return devcert::ensure(certificate_dir); }) {}

LocalHttpsServer::LocalHttpsServer(const MakeCertificates& make_certificates)
    : files_(make_certificates(dir_.path())),
      server_(std::make_unique<httplib::SSLServer>(files_.server.c_str(), files_.server_key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("LocalHttpsServer: cannot load its certificate");
  // Clients keep their connections between requests; a short keep-alive bounds the wait at shutdown.
  server_->set_keep_alive_timeout(1);
}

LocalHttpsServer::~LocalHttpsServer() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

void LocalHttpsServer::start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    port_ = port;
  }
  if (port_ <= 0) throw std::runtime_error("LocalHttpsServer: cannot bind 127.0.0.1");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listening_ended_ = true;
  });
  // stop() only acts on a running server: the destructor must not meet one that has not begun.
  while (!server_->is_running() && !listening_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LocalHttpsServer::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string gzip_coded(const std::string& text) {
  std::string packed;
  httplib::detail::gzip_compressor compressor;
  compressor.compress(text.data(), text.size(), true, [&](const char* data, std::size_t size) {
    packed.append(data, size);
    return true;
  });
  return packed;
}

}  // namespace ketrona::testing
