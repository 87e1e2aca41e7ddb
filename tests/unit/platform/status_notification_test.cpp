#include "platform/status_notification.h"

#include <gtest/gtest.h>

#include "platform/os_profile.h"
#include "support/recording_spawner.h"

namespace ketrona {
namespace {

using testing::RecordingSpawner;

TEST(StatusNotification, WaitsWithoutLimitAndFailsOnAnyNonZeroStatusOrNoStart) {
  RecordingSpawner spawner;
  const OsProfile profile = linux_profile();
  EXPECT_NO_THROW(show_status_notification(spawner, profile, "m", "t"));
  ASSERT_EQ(spawner.requests().size(), 1u);
  EXPECT_TRUE(spawner.requests()[0].search_path);
  EXPECT_EQ(spawner.children()[0]->last_deadline().count(), 0) << "no deadline was given";

  spawner.exit_with("notify-send", 1);
  EXPECT_THROW(show_status_notification(spawner, profile, "m", "t"), std::runtime_error);
  spawner.fail_to_start("notify-send");
  EXPECT_THROW(show_status_notification(spawner, profile, "m", "t"), std::runtime_error);
}

}  // namespace
}  // namespace ketrona
