#include "core/device_id.h"

#include <gtest/gtest.h>

namespace ketrona {
namespace {

TEST(DeviceId, IsASaltedDigestNeverTheRawId) {
  const std::string id = derive_device_id("0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, derive_device_id("0123456789abcdef0123456789abcdef"));
  EXPECT_NE(id, derive_device_id("0123456789abcdef0123456789abcdee"));
  EXPECT_EQ(derive_device_id(" \n"), "");
}

TEST(DeviceId, ThisMachineGivesTheSameIdentifierEveryTime) {
  const std::string first = read_device_id();
  EXPECT_EQ(first, read_device_id());
}

TEST(DeviceId, MaskShowsEightThenFourCharacters) {
  EXPECT_EQ(masked_device_id("ABCDEFGHIJKLMNOP"), "ABCDEFGH\u2026MNOP");
  EXPECT_EQ(masked_device_id("ABCDEFGHIJ"), "ABCDEFGH\u2026GHIJ");
  EXPECT_EQ(masked_device_id("ABC"), "ABC\u2026ABC");
}

}  // namespace
}  // namespace ketrona
