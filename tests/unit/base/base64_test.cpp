#include "base/base64.h"

#include <gtest/gtest.h>

namespace ketrona {
namespace {

TEST(Base64, EncodesRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(base64_decode(encoded), plain);
  }
}

TEST(Base64, UrlSafeAlphabetWithoutPadding) {
  EXPECT_EQ(base64url_encode_unpadded("\xFB\xFF\xBF"), "-_-_");
  EXPECT_EQ(base64url_encode_unpadded("\xFB\xFF"), "-_8");
  EXPECT_EQ(base64url_encode_unpadded(std::string(32, '\xFF')).size(), 43u);
}

TEST(Base64, DecodingRejectsAnythingButStrictPaddedText) {
  for (const char* bad : {"Zg", "Zg=", "Z===", "Y===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Zm-_", "=Zm9", "Zg==Zg=="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace ketrona
