#include "net/proxy_entries.h"

#include <gtest/gtest.h>

namespace ketrona {
namespace {

TEST(ProxyEntries, APacFilesAnswerIsReadAsBrowsersReadIt) {
  const struct {
    const char* answer;
    const char* proxy;
  } cases[] = {
      {"PROXY proxy.corp", "http://proxy.corp:80"},
      {"PROXY proxy.corp:3128", "http://proxy.corp:3128"},
      {"HTTP proxy.corp", "http://proxy.corp:80"},
      {"HTTPS proxy.corp", "https://proxy.corp:443"},
      {"HTTPS proxy.corp:8443", "https://proxy.corp:8443"},
      {"SOCKS socks.corp", "socks4://socks.corp:1080"},
      {"SOCKS4 socks.corp:1081", "socks4://socks.corp:1081"},
      {"SOCKS5 socks.corp:1082", "socks5h://socks.corp:1082"},
      {"SOCKS5 socks.corp", "socks5h://socks.corp:1080"},
      {"PROXY [2001:db8::1]:3128", "http://[2001:db8::1]:3128"},
      {"DIRECT", ""},
      {"proxy proxy.corp:3128", "http://proxy.corp:3128"},
      {"  PROXY   proxy.corp:3128  ", "http://proxy.corp:3128"},
      {"PROXY a.corp:3128; PROXY b.corp:3128; DIRECT", "http://a.corp:3128"},
      {"DIRECT; PROXY a.corp:3128", ""},
      {";;PROXY a.corp:3128;", "http://a.corp:3128"},
      // Unknown words and entries of another form are passed over, to the next entry.
      {"QUIC a.corp:443; PROXY b.corp:3128", "http://b.corp:3128"},
      {"BOGUS; PROXY b.corp:3128", "http://b.corp:3128"},
      {"PROXY; PROXY b.corp:3128", "http://b.corp:3128"},
      {"PROXY a.corp:99999; PROXY b.corp:3128", "http://b.corp:3128"},
      {"PROXY a.corp:port; PROXY b.corp:3128", "http://b.corp:3128"},
      {"PROXY a.corp b.corp; PROXY c.corp:3128", "http://c.corp:3128"},
      {"PROXY ana:pw@a.corp:3128; DIRECT", ""},
      {"PROXY http://a.corp:3128; DIRECT", ""},
      {"DIRECT a.corp; PROXY b.corp:3128", "http://b.corp:3128"},
      // Nothing usable: a direct connection.
      {"", ""},
      {"   ", ""},
      {"BOGUS", ""},
      {"PROXY", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_of_pac_answer(c.answer), c.proxy) << '"' << c.answer << '"';
}

TEST(ProxyEntries, TheSystemsListGivesTheFirstProxyLibcurlCanSpeakWithItsPort) {
  const struct {
    std::vector<std::string> named;
    std::string proxy;
  } cases[] = {
      {{"direct://"}, ""},
      {{}, ""},
      {{"http://proxy.example:3128", "direct://"}, "http://proxy.example:3128"},
      {{"http://user:p%40ss@proxy.example:3128"}, "http://user:p%40ss@proxy.example:3128"},
      {{"https://proxy.example:8443"}, "https://proxy.example:8443"},
      {{"socks5://socks.example:1080"}, "socks5://socks.example:1080"},
      {{"socks4a://socks.example:1080"}, "socks4a://socks.example:1080"},
      // libproxy's SOCKS of no stated version, which libcurl alone would take for SOCKS4.
      {{"socks://socks.example:1081"}, "socks5://socks.example:1081"},
      // A PAC file's entry without a port, as libproxy hands it on: libcurl alone would take 1080.
      {{"http://proxy.corp"}, "http://proxy.corp:80"},
      {{"https://proxy.corp"}, "https://proxy.corp:443"},
      {{"socks://socks.corp"}, "socks5://socks.corp:1080"},
      {{"socks4://socks.corp"}, "socks4://socks.corp:1080"},
      // A kind libcurl does not speak, and what a PAC file's typo makes, are passed over.
      {{"ftp://proxy.example:21", "http://b.example:3128"}, "http://b.example:3128"},
      {{"http://a b c", "direct://"}, ""},
      {{"http://", "http://b.example:3128"}, "http://b.example:3128"},
      {{"pac+http://wpad.example/proxy.pac"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_of_list(c.named), c.proxy) << ::testing::PrintToString(c.named);
}

}  // namespace
}  // namespace ketrona
