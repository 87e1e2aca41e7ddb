// The environment's proxy, which libcurl reads by itself: an address it cannot use is a connection
// failure, and libcurl's text about it, which quotes the address whole, never tells the login.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "net/http_client.h"
#include "net/proxy_resolver.h"
#include "support/https_server.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;

// The environment of this case alone (its test program holds other files' cases too), set before the
// case starts a thread, while the process has one.
class ProxyFromTheEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
    }
    ::setenv("https_proxy", "http://ana:secret@127.0.0.1:no-port", 1);  // NOLINT(concurrency-mt-unsafe)
  }
  void TearDown() override { ::unsetenv("https_proxy"); }  // NOLINT(concurrency-mt-unsafe)
};

TEST_F(ProxyFromTheEnvironment, AnAddressLibcurlCannotUseFailsWithoutTellingItsLogin) {
  testing::LocalHttpsServer server;
  server.routes().Get("/",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
  server.start();
  const auto never_asked = [](const std::string&) -> std::optional<SystemProxies> {
    ADD_FAILURE() << "the system was asked though the environment names a proxy";
    return std::nullopt;
  };

  // The launcher's client, and one without the system's proxies (the tools', the tests').
  for (const auto& proxies : {std::make_shared<ProxyResolver>(never_asked), std::shared_ptr<ProxyResolver>()}) {
    const HttpClient client(HttpOptions{.extra_ca_file = server.ca_file(), .proxies = proxies});
    try {
      client.get(server.url() + "/", {}, 3s);
      ADD_FAILURE() << "the request went past the environment's proxy";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.kind(), HttpFailure::kConnection) << e.what();
      const std::string text = e.what();
      EXPECT_EQ(text.find("secret"), std::string::npos) << text;
      EXPECT_EQ(text.find("ana:"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace ketrona
