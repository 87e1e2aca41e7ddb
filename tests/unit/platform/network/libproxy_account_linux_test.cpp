// What the proxy lookup helper hands over, read back: the accounts are libproxy 0.4.18's own, as it
// told them for GNOME's settings.
#include "platform/network/libproxy_account_linux.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ketrona {
namespace {

using ::testing::ElementsAre;

constexpr const char* kHead = "Configuration extension is: 22gnome_config_extension\nIgnored list is: localhost\n";

// What the helper writes, read back.
std::optional<SystemProxies> read(const std::vector<std::string>& proxies, const std::string& account) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  EXPECT_TRUE(write_lookup_output(out, proxies, account));
  std::fclose(out);
  const std::string output(text, size);
  std::free(text);  // open_memstream's buffer
  return read_lookup_output(output);
}

TEST(LibproxyAccount, APacFilesAnswerComesAsTheFileWroteIt) {
  const auto answer = read({"http://b.example", "socks://c.example:99", "direct://"},
                           std::string(kHead) +
                               "Config is: \n\tpac+http://wpad.example/proxy.pac\nPAC received!\n"
                               "Using pacrunner: 26webkit_pacrunner_extension\n"
                               "Pacrunner returned: HTTPS a.example; PROXY b.example; SOCKS c.example:99; DIRECT\n");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->pac_file);
  EXPECT_TRUE(answer->pac_fetched);
  EXPECT_EQ(answer->pac_answer, "HTTPS a.example; PROXY b.example; SOCKS c.example:99; DIRECT");
  EXPECT_THAT(answer->proxies, ElementsAre("http://b.example", "socks://c.example:99", "direct://"));
}

TEST(LibproxyAccount, TellsAPacFileThatCouldNotBeFetched) {
  for (const std::string& account :
       {std::string(kHead) + "Config is: \n\tpac+http://127.0.0.1:9/p.pac\nUnable to download PAC!\n",
        std::string("Config is: \n\twpad://\nNo PAC found...\n")}) {
    const auto answer = read({"direct://"}, account);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->pac_file) << account;
    EXPECT_FALSE(answer->pac_fetched) << account;
    EXPECT_EQ(answer->pac_answer, std::nullopt);
  }
}

TEST(LibproxyAccount, ASettingsProxyOrAnAccountThatTellsNothingLeavesTheListAlone) {
  for (const std::string& account : {std::string(kHead) + "Config is: \n\thttp://ana:p%40ss@proxy.x:3128\n",
                                     std::string("Config is: \n"), std::string()}) {
    const auto answer = read({"http://ana:p%40ss@proxy.x:3128"}, account);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->pac_file) << account;
    EXPECT_EQ(answer->pac_answer, std::nullopt);
    EXPECT_THAT(answer->proxies, ElementsAre("http://ana:p%40ss@proxy.x:3128"));
  }
  // A PAC file fetched with no runner to run it: libproxy's direct://.
  const auto unrun =
      read({"direct://"}, "Config is: \n\tpac+file:///p.pac\nPAC received!\nUnable to find a required pacrunner!\n");
  ASSERT_TRUE(unrun);
  EXPECT_TRUE(unrun->pac_fetched);
  EXPECT_EQ(unrun->pac_answer, std::nullopt);
}

TEST(LibproxyAccount, OutputOfAnotherFormIsNoAnswer) {
  EXPECT_EQ(read_lookup_output(""), std::nullopt);
  EXPECT_EQ(read_lookup_output(std::string("http://a:1\0", 11)), std::nullopt);
  EXPECT_EQ(read_lookup_output("a stray line\n"), std::nullopt);
  EXPECT_TRUE(read_lookup_output(std::string("\0", 1)));
}

}  // namespace
}  // namespace ketrona
