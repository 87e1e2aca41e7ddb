#include "update/update_offer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ketrona {
namespace {

TEST(UpdateOffer, VersionTextIsTheStringOrTheJsonTextOfAnyOtherSetValue) {
  const struct {
    std::string version_json;
    std::string text;
  } cases[] = {
      {R"("2.1")", "2.1"},
      {R"(" 2.1 ")", " 2.1 "},  // kept as received: the file name keeps the white space
      {R"("3/x")", "3/x"},
      {"3", "3"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890"},
      {"2.10", "2.10"},  // as the service wrote it, not the double 2.1
      {"3.0", "3.0"},
      {"1E3", "1E3"},
      {"true", "true"},
      {R"(["2"])", R"(["2"])"},
      {R"({"a":1})", R"({"a":1})"},
      // Not set: the version is empty.
      {"null", ""},
      {"false", ""},
      {"0", ""},
      {"0.0", ""},
      {"-0.0", ""},
      {R"("")", ""},
      {"[]", ""},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    const std::string body = R"({"mac": "/x.dmg", "version": )" + c.version_json + "}";
    EXPECT_EQ(read_update_offer(body, "mac").version, c.text) << body;
  }
  EXPECT_EQ(read_update_offer(R"({"mac": "/x.dmg"})", "mac").version, "");
}

TEST(UpdateOffer, TheLastOfRepeatedVersionMembersCounts) {
  EXPECT_EQ(read_update_offer(R"({"version": 2.10, "version": "4"})", "mac").version, "4");
  EXPECT_EQ(read_update_offer(R"({"version": "4", "version": 2.50})", "mac").version, "2.50");
  // A nested member of the same name is not the answer's version.
  EXPECT_EQ(read_update_offer(R"({"x": {"version": 9.90}, "version": 2.50})", "mac").version, "2.50");
}

TEST(UpdateOffer, ImageIsReadFromTheMemberOfThisPlatformAndOnlyAStringIsAnAddress) {
  const struct {
    std::string body;
    std::string member;
    bool set;
    std::optional<std::string> image;
  } cases[] = {
      {R"({"mac": "https://cdn.example/k.dmg"})", "mac", true, "https://cdn.example/k.dmg"},
      {R"({"mac": "/dl/k.dmg", "linux": "/dl/k.deb"})", "linux", true, "/dl/k.deb"},
      {R"({"linux": "/dl/k.deb"})", "mac", false, std::nullopt},
      {R"({"mac": ""})", "mac", false, std::nullopt},
      {R"({"mac": null})", "mac", false, std::nullopt},
      {R"({"mac": 0})", "mac", false, std::nullopt},
      {R"({"mac": 5})", "mac", true, std::nullopt},
      {R"({"mac": ["/k.dmg"]})", "mac", true, std::nullopt},
  };
  for (const auto& c : cases) {
    const UpdateOffer offer = read_update_offer(c.body, c.member);
    EXPECT_EQ(offer.image_set, c.set) << c.body;
    EXPECT_EQ(offer.image, c.image) << c.body;
  }
}

TEST(UpdateOffer, BodyThatIsNoJsonObjectIsRefused) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& body : std::vector<std::string>{"", "not json", "[]", R"("2.1")", R"({"version": "3")",
                                                          R"({"version": )" + deep + "}"}) {
    EXPECT_ANY_THROW(read_update_offer(body, "mac")) << body.substr(0, 40);
  }
}

}  // namespace
}  // namespace ketrona
