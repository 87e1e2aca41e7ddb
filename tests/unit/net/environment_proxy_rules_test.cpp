// The environment as libcurl 7.88 reads it; the no_proxy cases are those curl itself was seen to
// decide so (curl --noproxy LIST URL, through a proxy that is not there).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "net/environment_proxy.h"
#include "support/environment_table.h"

namespace ketrona {
namespace {

using testing::environment_of;

TEST(EnvironmentProxy, EachSchemeReadsItsOwnVariableThenAllProxy) {
  const auto env = environment_of({{"http_proxy", "h"}, {"HTTPS_PROXY", "S"}, {"ALL_PROXY", "A"}});
  EXPECT_EQ(environment_proxy(env, "https"), "S");
  EXPECT_EQ(environment_proxy(env, "http"), "h");
  EXPECT_EQ(environment_proxy(environment_of({{"HTTP_PROXY", "H"}, {"all_proxy", "a"}}), "http"), "a")
      << "HTTP_PROXY is never read";
  EXPECT_EQ(environment_proxy(environment_of({{"http_proxy", "h"}}), "https"), "");
  EXPECT_EQ(environment_proxy(environment_of({{"https_proxy", ""}, {"HTTPS_PROXY", "S"}}), "https"), "S");
  EXPECT_EQ(environment_proxy(environment_of({}), "https"), "");
}

TEST(EnvironmentProxy, NamesAProxyWhenAnyVariableLibcurlReadsHoldsOne) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    EXPECT_TRUE(environment_names_a_proxy(environment_of({{name, "http://p:1"}}))) << name;
    EXPECT_FALSE(environment_names_a_proxy(environment_of({{name, ""}}))) << name;
  }
  for (const char* name : {"HTTP_PROXY", "no_proxy", "NO_PROXY", "ftp_proxy"}) {
    EXPECT_FALSE(environment_names_a_proxy(environment_of({{name, "http://p:1"}}))) << name;
  }
}

TEST(EnvironmentProxy, NoProxyMatchesHostsAsLibcurlDoes) {
  const struct {
    const char* list;
    const char* host;
    bool covered;
  } cases[] = {
      {"*", "panel.example", true},
      {" *", "panel.example", false},
      {"x,*", "panel.example", false},
      {"panel.example", "panel.example", true},
      {"PANEL.example", "panel.EXAMPLE", true},
      {".example", "panel.example", true},
      {"example", "panel.example", true},
      {"example.", "panel.example", true},
      {"xample", "panel.example", false},
      {"*.example", "panel.example", false},
      {"panel.example", "example", false},
      {"panel.example", "panel.example.", true},
      {"..panel.example", "panel.example", false},
      {".", "panel.example", false},
      {"panel.example:443", "panel.example", false},
      {"a, panel.example", "panel.example", true},
      {"a panel.example", "panel.example", true},
      {"a;panel.example", "panel.example", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.0/24", "127.0.0.1", true},
      {"127.0.0.0", "127.0.0.1", false},
      {"127.0.0.2/0", "127.0.0.1", false},
      {"127.0.0.1/33", "127.0.0.1", false},
      {"127.0.0.1/8x", "127.0.0.1", true},
      {"127.0.0.1.", "127.0.0.1", false},
      {"localhost", "127.0.0.1", false},
      // IPv6 hosts are matched as names, not networks.
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", false},
      {"::1/128", "[::1]", false},
      {"", "panel.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_covers(environment_of({{"no_proxy", c.list}}), c.host), c.covered)
        << "no_proxy=\"" << c.list << "\" host " << c.host;
  }
  EXPECT_TRUE(no_proxy_covers(environment_of({{"no_proxy", ""}, {"NO_PROXY", "*"}}), "panel.example"));
  EXPECT_FALSE(no_proxy_covers(environment_of({{"no_proxy", "other"}, {"NO_PROXY", "*"}}), "panel.example"));
}

}  // namespace
}  // namespace ketrona
