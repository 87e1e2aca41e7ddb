#include "platform/status_notification.h"

#include <gtest/gtest.h>

#include "support/recording_spawner.h"

namespace ketrona {
namespace {

using testing::RecordingSpawner;

TEST(StatusNotification, MacScriptEscapesBackslashesThenQuotes) {
  const struct {
    std::string message, title, script;
  } cases[] = {
      {"Hello", "Ketrona", R"(display notification "Hello" with title "Ketrona")"},
      {R"(Say "hi")", "T", R"(display notification "Say \"hi\"" with title "T")"},
      {R"(C:\temp)", R"(a\"b)", R"(display notification "C:\\temp" with title "a\\\"b")"},
      {"ends in \\", "", R"(display notification "ends in \\" with title "")"},
      {"line\none", "it's", "display notification \"line\none\" with title \"it's\""},
      {std::string("nul\0\"", 5), std::string("\0", 1), R"(display notification "nul\"" with title "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_notification_argv(macos_profile(), c.message, c.title),
              (std::vector<std::string>{"osascript", "-e", c.script}));
  }
}

TEST(StatusNotification, LinuxPassesTitleAndMessageAfterTheEndOfOptions) {
  EXPECT_EQ(status_notification_argv(linux_profile(), "-v \"x\"", "--help"),
            (std::vector<std::string>{"notify-send", "--app-name=Ketrona", "--", "--help", "-v \"x\""}));
}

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
