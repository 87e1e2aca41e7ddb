#include "update/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ketrona {
namespace {

std::vector<std::string> texts(const VersionValue& value) {
  std::vector<std::string> out;
  for (const auto& element : value) out.push_back(element.text());
  return out;
}

TEST(ParseVer, ReadsEachDotSeparatedPartAsAnExactInteger) {
  const std::string forty_digits = "1234567890123456789012345678901234567890";
  const struct {
    std::string text;
    std::vector<std::string> elements;
  } cases[] = {
      {"2.0.2", {"2", "0", "2"}},
      {"2.0.10", {"2", "0", "10"}},
      {"2.0.3-beta", {"2", "0", "0"}},  // a part that is no integer is 0; the parts after it still count
      {"v3.0", {"0", "0"}},
      {"3", {"3"}},
      {" 2.1 ", {"2", "1"}},
      {"\t2 . +1 .\n-3\r", {"2", "1", "-3"}},  // white space around the sign and digits of a part
      {"1..2", {"1", "0", "2"}},
      {"", {"0"}},
      {"   ", {"0"}},
      {".", {"0", "0"}},
      {"007.-0.+0", {"7", "0", "0"}},
      {"- 1.+-1.1 2.1_0.0x1.1e3", {"0", "0", "0", "0", "0", "0"}},
      {"2.\xd9\xa3", {"2", "0"}},  // only ASCII digits are digits
      {forty_digits + ".-000" + forty_digits, {forty_digits, "-" + forty_digits}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(parse_version(c.text)), c.elements) << '"' << c.text << '"';
}

TEST(ParseVer, ComparesNumericallyAndTheLongerOfTwoEqualBeginningsIsNewer) {
  const std::string big = "99999999999999999999999999999999999999";  // beyond any 64-bit integer
  const struct {
    std::string newer, older;
  } cases[] = {
      {"2.0.10", "2.0.2"},
      {"2.0.2.0", "2.0.2"},
      {"2.0.2", "2"},
      {"2.0.2", "2.0.3-beta"},
      {"2.0.2", "v3.0"},
      {"3", "2.0.2"},
      {" 2.1 ", "2.0.2"},
      {"1." + big + "0", "1." + big},
      {"1." + big, "1.18446744073709551617"},  // would wrap to 1 in 64 bits
      {"0", "-1"},
      {"-1", "-" + big},
      {"1..2", "1"},
      {"0.0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_GT(parse_version(c.newer), parse_version(c.older)) << c.newer << " vs " << c.older;
    EXPECT_LT(parse_version(c.older), parse_version(c.newer)) << c.older << " vs " << c.newer;
  }
}

TEST(ParseVer, TextsThatDifferOnlyInSpellingAreEqualVersions) {
  const struct {
    std::string a, b;
  } cases[] = {
      {"2.0.2", "2.0.2"}, {"2.0.2", " 2.0.2\n"}, {"02.+0.2", "2.0.2"}, {"", "0"}, {"x", "-0"}, {"1.a", "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.a), parse_version(c.b)) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace ketrona
