#include "net/json_truth.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ketrona
