#include <gtest/gtest.h>

#include "core/hwid.h"
#include "core/json_truth.h"

namespace ketrona {
namespace {

TEST(JsonTruth, FollowsPythonTruthiness) {
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
    EXPECT_FALSE(is_truthy(nlohmann::json::parse(falsy))) << falsy;
  }
  for (const char* truthy : {"true", "1", "-1", "0.5", "\"false\"", "\"0\"", "[0]", "{\"a\":null}"}) {
    EXPECT_TRUE(is_truthy(nlohmann::json::parse(truthy))) << truthy;
  }
  const auto object = nlohmann::json::parse(R"({"active": "false", "privileged": 0})");
  EXPECT_TRUE(member_set(object, "active"));
  EXPECT_FALSE(member_set(object, "privileged"));
  EXPECT_FALSE(member_set(object, "missing"));
  EXPECT_FALSE(member_set(nlohmann::json::parse("[1]"), "active"));
}

TEST(Hwid, IsASaltedDigestNeverTheRawId) {
  const std::string id = derive_hwid("0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, derive_hwid("0123456789abcdef0123456789abcdef"));
  EXPECT_NE(id, derive_hwid("0123456789abcdef0123456789abcdee"));
  EXPECT_EQ(derive_hwid(" \n"), "");
}

TEST(Hwid, ThisMachineGivesTheSameIdentifierEveryTime) {
  const std::string first = _get_hwid();
  EXPECT_EQ(first, _get_hwid());
}

TEST(Hwid, MaskShowsEightThenFourCharacters) {
  EXPECT_EQ(masked_hwid("ABCDEFGHIJKLMNOP"), "ABCDEFGH\u2026MNOP");
  EXPECT_EQ(masked_hwid("ABCDEFGHIJ"), "ABCDEFGH\u2026GHIJ");
  EXPECT_EQ(masked_hwid("ABC"), "ABC\u2026ABC");
}

}  // namespace
}  // namespace ketrona
