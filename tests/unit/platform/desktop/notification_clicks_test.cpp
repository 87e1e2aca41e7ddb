#include "platform/desktop/notification_clicks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ketrona {
namespace {

TEST(NotificationClicks, AClickRunsOnceAndOnlyForTheNotificationItWasGivenTo) {
  NotificationClicks<std::uint32_t> clicks;
  std::string ran;
  clicks.add(1, [&] { ran += "a"; });
  clicks.add(2, {});
  clicks.add(3, [&] { ran += "c"; });

  EXPECT_FALSE(clicks.take(2)) << "a notification without a click";
  EXPECT_FALSE(clicks.take(9)) << "a notification of another program's, or of an earlier launcher";
  clicks.forget(3);  // closed on the desktop
  EXPECT_FALSE(clicks.take(3));
  auto click = clicks.take(1);
  ASSERT_TRUE(click);
  click();
  EXPECT_EQ(ran, "a");
  EXPECT_FALSE(clicks.take(1)) << "taken once";
}

// A notification server that restarted numbers its notifications from 1 again: a number it gives out
// again belongs to the new notification, whose click may be none.
TEST(NotificationClicks, AKeyGivenOutAgainIsTheNewNotifications) {
  NotificationClicks<std::uint32_t> clicks;
  bool opened = false;
  clicks.add(1, [&] { opened = true; });
  clicks.add(1, {});
  EXPECT_FALSE(clicks.take(1));
  EXPECT_FALSE(opened);
}

// A desktop that never says it closed them: the clicks kept stay bounded, the newest kept.
TEST(NotificationClicks, KeepsTheNewestAtMostKKept) {
  NotificationClicks<std::string> clicks;
  int ran = 0;
  const auto total = NotificationClicks<std::string>::kKept + 10;
  for (std::size_t n = 0; n < total; ++n) clicks.add(std::to_string(n), [&] { ++ran; });
  EXPECT_FALSE(clicks.take("9"));
  for (std::size_t n = 10; n < total; ++n) {
    auto click = clicks.take(std::to_string(n));
    ASSERT_TRUE(click) << n;
    click();
  }
  EXPECT_EQ(ran, static_cast<int>(NotificationClicks<std::string>::kKept));
}

}  // namespace
}  // namespace ketrona
