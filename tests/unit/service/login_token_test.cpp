#include "service/login_token.h"

#include <gtest/gtest.h>

#include <set>

namespace ketrona {
namespace {

// A key of the same form as the real one: 48 hex characters, used as text, never hex-decoded.
constexpr std::string_view kHmacKey = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Expected digests made independently with: printf '%s' 'T|M|V' | openssl dgst -sha256 -hmac KEY
TEST(SignToken, MatchesIndependentlyComputedHmacSha256) {
  struct Case {
    std::string_view token, device_id, ver, sig;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9", "ABCDEFGHIJKLMNOP", "2.0.2",
       "7a354ff2fc2c7e92b488334f63041179071e479d4b1c253b1f9376308be2bc93"},
      {"T", "M", "V", "cc7fde83524e76b291b7606b31701312fa55dcb8a7e822d701ab6e03475a2eaa"},
      {"", "", "", "7ea1ceae103638efdb86684d9456110500db3f1885207e080db001bc6be0c3d2"},
      {"t\xc3\xb6k", "Ger\xc3\xa4t", "2.0.2", "299c3ca93d8db0b3374678fa83462dc7b859935bf41adf18a353989981f9a96b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign_token(kHmacKey, c.token, c.device_id, c.ver), c.sig)
        << c.token << '|' << c.device_id << '|' << c.ver;
  }
}

TEST(SignToken, EveryPartOfTheMessageCounts) {
  const std::string base = sign_token(kHmacKey, "T", "M", "V");
  EXPECT_NE(base, sign_token(kHmacKey, "T", "M", "W"));
  EXPECT_NE(base, sign_token(kHmacKey, "T|M", "", "V"));  // the separators are part of the message
  EXPECT_NE(base, sign_token("0123456789abcdef0123456789abcdef0123456789abcdee", "T", "M", "V"));
}

TEST(LoginToken, IsFortyThreeUrlSafeCharactersAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = make_login_token();
    EXPECT_TRUE(has_login_token_form(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(LoginToken, FormCheckWantsExactlyTheUrlSafeAlphabet) {
  const std::string good(43, 'A');
  EXPECT_TRUE(has_login_token_form(good));
  EXPECT_TRUE(has_login_token_form("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9"));
  for (const std::string& bad :
       {std::string(42, 'A'), std::string(44, 'A'), good.substr(0, 42) + "+", good.substr(0, 42) + "/",
        good.substr(0, 42) + "=", good.substr(0, 42) + " ", std::string()}) {
    EXPECT_FALSE(has_login_token_form(bad)) << bad;
  }
}

}  // namespace
}  // namespace ketrona
