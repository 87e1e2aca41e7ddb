#include "https_front.h"

#include <httplib.h>
#include <pthread.h>

#include <csignal>
#include <iostream>
#include <thread>

#include "admin_token.h"
#include "build_config.h"
#include "devcert/devcert.h"
#include "panel_service.h"
#include "state_dir.h"

namespace ketrona::panel_dev {
namespace {

bool is_loopback(const std::string& address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

std::string url_of(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return "https://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Request request_of(const httplib::Request& req) {
  return {req.method,
          req.path,
          {req.params.begin(), req.params.end()},
          req.body,
          is_loopback(req.remote_addr),
          req.get_header_value("Authorization")};
}

// Signals are taken by one thread that stops the server; the others never see them.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int serve(const Options& options, std::ostream& out) {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  prepare_state_dir(options.state_dir);
  const bool first_start = !std::filesystem::exists(options.state_dir / "ca.pem");
  const devcert::CertificateFiles files = devcert::ensure(options.state_dir);
  const std::string admin_token = write_new_admin_token(options.state_dir);
  out << "panel-dev: " << (first_start ? "made" : "using") << " CA certificate " << files.ca.string() << '\n'
      << "panel-dev: server certificate " << files.server.string() << '\n'
      << "panel-dev: admin token in " << admin_token_file(options.state_dir).string() << '\n'
      << std::flush;

  RequestLog log(out);
  PanelService service({std::string(build::kHmacKey), admin_token, options.token_ttl}, log);

  httplib::SSLServer server(files.server.c_str(), files.server_key.c_str());
  if (!server.is_valid()) {
    std::cerr << "panel-dev: cannot load the server certificate from " << options.state_dir.string() << '\n';
    return 1;
  }
  const auto answer = [&service](const httplib::Request& req, httplib::Response& res) {
    const Reply reply = service.handle(request_of(req));
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type);
  };
  server.Get(".*", answer).Post(".*", answer).Put(".*", answer).Delete(".*", answer);
  server.set_payload_max_length(1 << 20);

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "panel-dev: cannot listen on " << url_of(options.host, options.port) << " (in use?)\n";
    return 1;
  }
  out << "panel-dev: listening on " << url_of(options.host, port) << '\n' << std::flush;

  std::thread([&server, signals] {
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
  }).detach();
  server.listen_after_bind();
  out << "panel-dev: stopped\n" << std::flush;
  return 0;
}

}  // namespace ketrona::panel_dev
