#include "platform/desktop/status_notification.h"

#include <gtest/gtest.h>

#include "platform/os/os_profile.h"
#include "support/recording_spawner.h"

namespace ketrona {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSpawner;

TEST(StatusNotification, WaitsUpTo10SecondsAndFailsOnAnyNonZeroStatusNoStartOrNoEnd) {
  RecordingSpawner spawner;
  const OsProfile profile = linux_profile();
  EXPECT_NO_THROW(show_status_notification(spawner, profile, "m", "t"));
  ASSERT_EQ(spawner.requests().size(), 1u);
  EXPECT_TRUE(spawner.requests()[0].search_path);
  EXPECT_EQ(spawner.children()[0]->last_deadline(), 10s);

  spawner.exit_with("notify-send", 1);
  EXPECT_THROW(show_status_notification(spawner, profile, "m", "t"), std::runtime_error);
  spawner.fail_to_start("notify-send");
  EXPECT_THROW(show_status_notification(spawner, profile, "m", "t"), std::runtime_error);
}

TEST(StatusNotification, AToolThatNeverEndsIsKilledAtTheDeadline) {
  RecordingSpawner spawner;
  spawner.hang("notify-send");
  EXPECT_THROW(show_status_notification(spawner, linux_profile(), "m", "t"), std::runtime_error);
  const auto child = spawner.children().at(0);
  EXPECT_EQ(child->last_deadline(), 10s);
  EXPECT_TRUE(child->killed());
}

}  // namespace
}  // namespace ketrona
