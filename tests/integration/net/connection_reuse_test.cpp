// What keeping connections and TLS sessions between requests must not change: every request still
// gets its answer from whatever the service has done meanwhile (closed the connection, restarted,
// changed its certificate), and trust never carries over from one client to another.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <variant>
#include <vector>

#include "net/http_client.h"
#include "support/https_server.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::LocalHttpsServer;
using testing::TempDir;

// Long enough for a TLS handshake on a loaded machine under the sanitizers.
constexpr std::chrono::milliseconds kAnswerWithin = 10s;

// The status of an answer, or why there was none.
using Outcome = std::variant<long, HttpFailure>;

Outcome get(const HttpClient& client, const std::string& url) {
  try {
    return client.get(url + "/poll", {{"hwid", "ABC"}}, kAnswerWithin).status;
  } catch (const HttpError& e) {
    return e.kind();
  }
}

Outcome post(const HttpClient& client, const std::string& url) {
  try {
    return client.post_json(url + "/register", R"({"token": "T"})", kAnswerWithin).status;
  } catch (const HttpError& e) {
    return e.kind();
  }
}

// Runs `requests` on a thread of their own, as the launcher's threads make theirs. The thread's kept
// connection ends with it.
void on_own_thread(const std::function<void()>& requests) { std::thread(requests).join(); }

// A service on the certificates kept in a directory, which tells over how many connections its
// requests came and how many of its TLS handshakes resumed an earlier session.
class Service {
 public:
  explicit Service(const std::filesystem::path& certificates, int port = 0, int keep_alive_seconds = 1)
      : server_(certificates) {
    server_.routes().set_keep_alive_timeout(keep_alive_seconds);
    const auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(mutex_);
      client_ports_.insert(req.remote_port);
      res.set_content("{}", "application/json");
    };
    server_.routes().Get("/poll", answer);
    server_.routes().Post("/register", answer);
    server_.start(port);
  }

  [[nodiscard]] std::string url() const { return server_.url(); }
  [[nodiscard]] int port() const { return server_.port(); }
  [[nodiscard]] std::size_t connections() const {
    const std::lock_guard lock(mutex_);
    return client_ports_.size();
  }
  [[nodiscard]] long resumed_handshakes() { return SSL_CTX_sess_hits(&server_.tls()); }

 private:
  mutable std::mutex mutex_;
  std::set<int> client_ports_;
  // Last, so it is destroyed first: its threads may still be answering with the members above.
  LocalHttpsServer server_;
};

class ConnectionReuse : public ::testing::Test {
 protected:
  TempDir certificates;
  // Trusts the CA the services here are issued by.
  HttpClient client{HttpOptions{.extra_ca_file = devcert::ensure(certificates.path()).ca.string()}};
};

TEST_F(ConnectionReuse, AConnectionTheServiceKeepsCarriesTheNextRequests) {
  Service service(certificates.path(), 0, 30);
  on_own_thread([&] {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(client, service.url()), Outcome(200L));
    EXPECT_EQ(post(client, service.url()), Outcome(200L));
  });
  EXPECT_EQ(service.connections(), 1U);
}

TEST_F(ConnectionReuse, AfterTheServiceClosedAnIdleConnectionANewOneResumesTheSession) {
  Service service(certificates.path());  // closes a connection after 1 s idle
  on_own_thread([&] {
    EXPECT_EQ(get(client, service.url()), Outcome(200L));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(get(client, service.url()), Outcome(200L));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(post(client, service.url()), Outcome(200L));
  });
  EXPECT_EQ(service.connections(), 3U);
  EXPECT_EQ(service.resumed_handshakes(), 2);
}

// The threads verify against one trust store, at the same time; connections and TLS sessions stay
// with the thread that made them.
TEST_F(ConnectionReuse, ThreadsShareTheTrustStoreButNotTheirConnectionsOrSessions) {
  Service service(certificates.path(), 0, 30);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(get(client, service.url()), Outcome(200L));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(service.connections(), 4U);
  EXPECT_EQ(service.resumed_handshakes(), 0);
}

TEST_F(ConnectionReuse, ARestartedServiceIsAskedOnANewConnection) {
  std::optional<Service> service(std::in_place, certificates.path());
  const int port = service->port();
  const std::string url = service->url();
  EXPECT_EQ(get(client, url), Outcome(200L));  // its connection is kept on this thread
  service.reset();
  service.emplace(certificates.path(), port);
  EXPECT_EQ(get(client, url), Outcome(200L));
  EXPECT_EQ(post(client, url), Outcome(200L));
}

// The service comes back on the same port with another certificate, while the client keeps the
// connection and the TLS session it had with the old one: the new certificate is verified.
TEST_F(ConnectionReuse, ACertificateChangeIsVerifiedAfresh) {
  const struct {
    const char* what;
    std::function<std::unique_ptr<LocalHttpsServer>(const std::filesystem::path& trusted_dir)> make;
    Outcome expected;
  } cases[] = {
      {"a new certificate from the trusted CA",
       [](const std::filesystem::path& trusted_dir) {
         std::filesystem::remove(trusted_dir / "server.pem");
         return std::make_unique<LocalHttpsServer>(trusted_dir);
       },
       200L},
      {"a certificate from an unknown CA",
       [](const std::filesystem::path&) {
         return std::make_unique<LocalHttpsServer>(LocalHttpsServer::Certificate::kUntrusted);
       },
       HttpFailure::kTls},
  };
  for (const auto& c : cases) {
    std::optional<Service> before(std::in_place, certificates.path());
    const int port = before->port();
    const std::string url = before->url();
    EXPECT_EQ(get(client, url), Outcome(200L)) << c.what;
    before.reset();

    const auto after = c.make(certificates.path());
    after->routes().Get(
        "/poll", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    after->start(port);
    EXPECT_EQ(get(client, url), c.expected) << c.what;
  }
}

TEST_F(ConnectionReuse, TrustDoesNotCarryOverToAClientThatTrustsLess) {
  Service service(certificates.path());
  const HttpClient system_cas_only{HttpOptions{}};
  EXPECT_EQ(get(client, service.url()), Outcome(200L));
  EXPECT_EQ(get(system_cas_only, service.url()), Outcome(HttpFailure::kTls));
  on_own_thread([&] { EXPECT_EQ(get(system_cas_only, service.url()), Outcome(HttpFailure::kTls)); });
  EXPECT_EQ(get(client, service.url()), Outcome(200L));
}

}  // namespace
}  // namespace ketrona
