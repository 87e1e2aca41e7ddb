// Requests through a forward proxy that the system names: every kind of request takes it, a login in
// its address is sent, and each way it can fail is a connection failure whose text keeps the login.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "integration/net/request_kinds.h"
#include "net/http_client.h"
#include "net/proxy_resolver.h"
#include "support/connect_proxy.h"
#include "support/https_server.h"
#include "support/misbehaving_server.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::ConnectProxy;
using testing::LocalHttpsServer;
using testing::MisbehavingServer;
using Ending = MisbehavingServer::Ending;

constexpr auto kShortTimeout = 3s;
constexpr auto kConnecting = 1500ms;  // for the cases that wait out a silent proxy

// What the machine's environment says of proxies must not decide these cases: libcurl reads no_proxy
// for any proxy. Cleared before main, while the process has one thread, for every case of this program.
[[maybe_unused]] const bool kEnvironmentCleared = [] {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
  return true;
}();

Environment no_environment() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

// A client whose system names `proxies` in turn, one list per lookup (the last one for good).
struct SystemNaming {
  explicit SystemNaming(std::vector<std::vector<std::string>> answers) : state(std::make_shared<State>()) {
    state->answers = std::move(answers);
  }

  [[nodiscard]] HttpClient client(const std::string& ca_file) const {
    auto lookup = [state = state](const std::string&) -> std::optional<SystemProxies> {
      const std::lock_guard lock(state->mutex);
      const std::size_t next = std::min(state->lookups++, state->answers.size() - 1);
      return SystemProxies{.proxies = state->answers[next]};
    };
    return HttpClient(
        HttpOptions{.extra_ca_file = ca_file, .proxies = std::make_shared<ProxyResolver>(lookup, no_environment())});
  }

  struct State {
    std::vector<std::vector<std::string>> answers;
    std::mutex mutex;
    std::size_t lookups = 0;
  };
  std::shared_ptr<State> state;
};

// An HTTPS server that notes the port each request came from.
class NotingServer {
 public:
  NotingServer() {
    const auto note = [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard lock(mutex_);
      ports_.insert(req.remote_port);
      res.set_content("{}", "application/json");
    };
    server.routes().Get("/", note).Post("/", note);
    server.start();
  }
  [[nodiscard]] std::set<int> ports() const {
    const std::lock_guard lock(mutex_);
    return ports_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<int> ports_;

 public:
  LocalHttpsServer server;  // last: stopped before what its handlers touch is gone
};

TEST(ProxyFromTheSystem, CarriesEveryKindOfRequest) {
  NotingServer service;
  ConnectProxy proxy;
  const HttpClient client = SystemNaming({{proxy.url(), "direct://"}}).client(service.server.ca_file());

  for (const auto& kind : testing::kRequestKinds) {
    EXPECT_EQ(kind.run(client, service.server.url() + "/", kShortTimeout), 200) << kind.name;
  }

  ASSERT_FALSE(service.ports().empty());
  for (const int port : service.ports()) EXPECT_TRUE(proxy.carried(port)) << "a request came straight from " << port;
  for (const auto& target : proxy.targets()) EXPECT_EQ(target, "127.0.0.1:" + std::to_string(service.server.port()));
}

TEST(ProxyFromTheSystem, SendsTheLoginInItsAddress) {
  NotingServer service;
  ConnectProxy proxy({.login = "ana:p@ss word"});
  const std::string address = "http://ana:p%40ss%20word@127.0.0.1:" + std::to_string(proxy.port());

  const HttpClient client = SystemNaming({{address}}).client(service.server.ca_file());
  EXPECT_EQ(client.get(service.server.url() + "/", {}, kShortTimeout).status, 200);
  EXPECT_EQ(proxy.targets().size(), 1U);
}

// A proxy (kept alive while the request runs) and the address the system names for it.
struct ProxyCase {
  const char* name;
  std::function<std::pair<std::shared_ptr<void>, int>()> make;  // the proxy and its port
  const char* login = "ana:secret";
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

template <typename Proxy, typename... Args>
std::pair<std::shared_ptr<void>, int> started(Args&&... args) {
  auto proxy = std::make_shared<Proxy>(std::forward<Args>(args)...);
  const int port = proxy->port();
  return {proxy, port};
}

const ProxyCase kFailingProxies[] = {
    {"nothing_listens",
     [] {
       return std::pair<std::shared_ptr<void>, int>{nullptr, testing::refused_port()};
     }},
    {"refuses_with_403", [] { return started<ConnectProxy>(ConnectProxy::Options{.refuse_with = 403}); }},
    {"wants_another_login", [] { return started<ConnectProxy>(ConnectProxy::Options{.login = "ana:other"}); }},
    {"wants_a_login_none_given", [] { return started<ConnectProxy>(ConnectProxy::Options{.login = "ana:secret"}); },
     ""},
    {"cannot_reach_the_service", [] { return started<ConnectProxy>(ConnectProxy::Options{.refuse_with = 502}); }},
    {"silent_after_connect", [] { return started<MisbehavingServer>("", Ending::kStaySilent); }},
    {"resets_after_connect", [] { return started<MisbehavingServer>("", Ending::kReset); }},
    {"closes_after_connect", [] { return started<MisbehavingServer>("", Ending::kClose); }},
    {"answers_garbage", [] { return started<MisbehavingServer>("SSH-2.0-OpenSSH\r\n\r\n", Ending::kClose); }},
};

class FailingProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(FailingProxy, IsAConnectionFailureThatNeverTellsItsLogin) {
  NotingServer service;
  const auto [proxy, port] = GetParam().make();
  const std::string login = GetParam().login;
  const std::string address = "http://" + (login.empty() ? "" : login + "@") + "127.0.0.1:" + std::to_string(port);
  const HttpClient client = SystemNaming({{address}}).client(service.server.ca_file());

  for (const auto& kind : testing::kRequestKinds) {
    try {
      const long status = kind.run(client, service.server.url() + "/", kConnecting);
      ADD_FAILURE() << kind.name << " got status " << status;
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kConnection) << kind.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(service.ports().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FailingProxy, ::testing::ValuesIn(kFailingProxies),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ProxyFromTheSystem, AfterAFailedConnectionTheSystemIsAskedAgain) {
  NotingServer service;
  // First a proxy that has gone away, then (the settings changed) none.
  SystemNaming system({{"http://127.0.0.1:" + std::to_string(testing::refused_port())}, {"direct://"}});
  const HttpClient client = system.client(service.server.ca_file());

  EXPECT_THROW(client.get(service.server.url() + "/", {}, kShortTimeout), HttpError);
  EXPECT_EQ(client.get(service.server.url() + "/", {}, kShortTimeout).status, 200);
}

// A redirect to another origin takes the proxy the system names for that origin, not the first's.
TEST(ProxyFromTheSystem, ARedirectToAnotherOriginTakesThatOriginsProxy) {
  LocalHttpsServer service;  // its certificate names 127.0.0.1 and localhost: two origins of one server
  const auto redirect = [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("https://localhost:" + std::to_string(service.port()) + "/landed", 302);
  };
  service.routes().Get("/", redirect).Post("/", redirect);
  service.routes().Get(
      "/landed", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  service.start();
  ConnectProxy first, second;
  const auto lookup = [&](const std::string& origin) -> std::optional<SystemProxies> {
    return SystemProxies{.proxies = {origin.starts_with("https://localhost:") ? second.url() : first.url()}};
  };
  const HttpClient client(HttpOptions{.extra_ca_file = service.ca_file(),
                                      .proxies = std::make_shared<ProxyResolver>(lookup, no_environment())});

  for (const auto& kind : testing::kRequestKinds) {
    EXPECT_EQ(kind.run(client, service.url() + "/", kShortTimeout), 200) << kind.name;
  }
  const std::string port = std::to_string(service.port());
  EXPECT_THAT(first.targets(), ::testing::Each("127.0.0.1:" + port));
  EXPECT_THAT(second.targets(), ::testing::Each("localhost:" + port));
  EXPECT_FALSE(second.targets().empty());
}

// The wait for the system's answer comes out of the request's one time-out: connecting through what
// it names then has only the rest.
TEST(ProxyFromTheSystem, TheWaitForTheSystemComesOutOfTheRequestsTimeOut) {
  testing::UnacceptingListener proxy;  // a connection to it never completes
  const auto slow_lookup = [address = proxy.url("http")](const std::string&) -> std::optional<SystemProxies> {
    std::this_thread::sleep_for(2s);
    return SystemProxies{.proxies = {address}};
  };
  const HttpClient client(HttpOptions{.proxies = std::make_shared<ProxyResolver>(slow_lookup, no_environment(), 10s)});
  constexpr auto kTimeOut = 3s;

  const auto started = std::chrono::steady_clock::now();
  try {
    client.get("https://127.0.0.1:9/", {}, kTimeOut);
    ADD_FAILURE() << "connected through a proxy that cannot be reached";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpFailure::kConnection) << e.what();
  }
  // Not 2 s and then 3 s more.
  EXPECT_LT(std::chrono::steady_clock::now() - started, kTimeOut + 1s);
}

}  // namespace
}  // namespace ketrona
