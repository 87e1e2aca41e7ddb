// The launcher's notifications as the desktop's notification server gets them, once its tray item is
// there: its own (the desktop notification protocol on the session bus), with its name, icon and
// desktop entry, and a click that comes back to it. On X (trayer) and on Wayland (sway with waybar),
// each with dunst on a private session bus, against the local panel service; the openers and dialog
// tools are stand-ins. Every wait is on something the test can see happen, so that a slow machine only
// makes it slower.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "build_config.h"
#include "desktop/panel_dev_process.h"
#include "desktop/virtual_desktop.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

constexpr const char* kPollInterval = "1000";  // milliseconds: a notification queued now comes within a second

std::string desktop_name(const ::testing::TestParamInfo<TrayHost>& host) {
  return host.param == TrayHost::kWaybar ? "SwayWaybarOnWayland" : "TrayerOnX11";
}

class DesktopNotifications : public ::testing::TestWithParam<TrayHost> {
 protected:
  // `notifications`: what shows them; `browser`: the panel opens in Chromium's app window rather than
  // through the opener stand-in.
  void set_up(Notifications notifications, bool browser) {
    std::string missing = VirtualDesktop::missing(GetParam());
    if (browser && ::access(kChromium, X_OK) != 0) missing += " chromium";
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    panel_.emplace(scratch_.path() / "panel");
    desktop_.emplace(scratch_.path() / "desktop", panel_->ca_file(), GetParam(), false, 1280, 800, notifications);
    desktop_->stand_in_tools();
    launcher_ = desktop_->runnable(std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test");
    browser_ = browser;
  }

  std::unique_ptr<TestProcess> start_launcher() {
    std::vector<std::string> more{"--poll-interval", kPollInterval};
    if (browser_) more.insert(more.end(), {"--browser", kChromium});
    return desktop_->start(desktop_->launcher_command(launcher_, *panel_, guard_port_, more), "launcher.out");
  }

  [[nodiscard]] std::string context() const {
    std::string text = "log:\n";
    for (const auto& line : desktop_->log_lines()) text += "  " + line + "\n";
    text += "launcher output:\n" + read_file(scratch_.path() / "desktop/launcher.out") + "service:\n";
    for (const auto& event : panel_->events()) {
      if (event.value("event", "") != "poll") text += "  " + event.dump() + "\n";
    }
    return text;
  }

  void wait_for_tray_item() {
    ASSERT_TRUE(eventually([&] { return desktop_->logged("[INFO] Menu-bar item started.") > 0; }, 60s)) << context();
  }

  // The notifications dunst has shown whose texts are these.
  [[nodiscard]] std::vector<ShownWith> shown(const ShownNotification& texts) const {
    std::vector<ShownWith> found;
    for (auto& n : desktop_->notification_server().shown()) {
      if (n.texts == texts) found.push_back(std::move(n));
    }
    return found;
  }

  // Waits until dunst shows a notification with these texts and returns it.
  [[nodiscard]] ShownWith wait_until_shown(const ShownNotification& texts) const {
    std::vector<ShownWith> found;
    eventually([&] { return !(found = shown(texts)).empty(); }, 60s);
    if (found.empty()) throw std::runtime_error("not shown: " + texts.title + "\n" + context());
    return found.front();
  }

  // The launcher's own: the icon of its desktop entry, found by its name, and the entry itself.
  void expect_launchers_own(const ShownWith& n) const {
    EXPECT_EQ(n.texts.app, "Ketrona");
    EXPECT_EQ(n.icon, desktop_->notification_server().launcher_icon().string()) << n.texts.title;
    EXPECT_EQ(n.desktop_entry, kLauncherIconName) << n.texts.title;
  }

  TempDir scratch_;
  std::filesystem::path launcher_;
  bool browser_ = false;
  std::uint16_t guard_port_ = unused_loopback_port();
  std::optional<PanelDevProcess> panel_;
  std::optional<VirtualDesktop> desktop_;
};

// dunst shows them; the panel opens in Chromium's app window.
class LaunchersOwnNotifications : public DesktopNotifications {
 protected:
  void SetUp() override { set_up(Notifications::kDunst, /*browser=*/true); }
};

// A click on a notification of the service's does what "Open Ketrona" does: a fresh token, registered
// and signed, and the signed-in panel in the app window. A click on one of the launcher's status
// notifications only closes it.
TEST_P(LaunchersOwnNotifications, CarryItsNameAndIconAndAClickOnOneOfTheServicesOpensThePanel) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_tray_item());
  ASSERT_TRUE(eventually([&] { return panel_->events("login-ok").size() == 1; }, 60s)) << context();
  ASSERT_TRUE(desktop_->wait_for_window("Signed in", 60s)) << "no signed-in panel window\n" << context();
  // Whatever the start showed goes, so that the next one is the notification on top.
  desktop_->notification_server().close_all();

  desktop_->choose("Check server status");
  ASSERT_NO_FATAL_FAILURE(expect_launchers_own(wait_until_shown({"Ketrona", "Ketrona", "Server is online."})));
  desktop_->notification_server().click_top();
  desktop_->notification_server().close_all();

  panel_->admin({"notify", "--title", "Job done", "--body", "Your ECU file is ready."});
  ASSERT_NO_FATAL_FAILURE(expect_launchers_own(wait_until_shown({"Ketrona", "Job done", "Your ECU file is ready."})));
  // The status notification's click, a few polls ago, opened nothing.
  ASSERT_EQ(panel_->events("token-registered").size(), 1u) << context();
  desktop_->notification_server().click_top();

  ASSERT_TRUE(eventually([&] { return panel_->events("login-ok").size() == 2; }, 60s)) << context();
  const auto registered = panel_->events("token-registered");
  ASSERT_EQ(registered.size(), 2u) << context();
  EXPECT_EQ(registered[1]["signature"], "valid");
  EXPECT_NE(registered[1]["token"], registered[0]["token"]);
  EXPECT_EQ(panel_->events("login-ok")[1]["token"], registered[1]["token"]);
  EXPECT_EQ(desktop_->logged("[INFO] Panel already open; opening a fresh session."), 1) << context();
  EXPECT_EQ(desktop_->logged("[INFO] Notification #1: Job done"), 1);
  EXPECT_EQ(read_file(desktop_->programs() / "alerts"), "");

  desktop_->choose("Quit");
  EXPECT_EQ(launcher->wait_for(60s), 0) << context();
}

INSTANTIATE_TEST_SUITE_P(Desktops, LaunchersOwnNotifications, ::testing::Values(TrayHost::kTrayer, TrayHost::kWaybar),
                         desktop_name);

// On Wayland mako shows them: dunst 1.9 there may crash on a burst.
class NotificationFlood : public DesktopNotifications {
 protected:
  void SetUp() override {
    const bool wayland = GetParam() == TrayHost::kWaybar;
    if (wayland && !missing_programs({"mako", "makoctl"}).empty()) GTEST_SKIP() << "not installed: mako-notifier";
    set_up(wayland ? Notifications::kMako : Notifications::kDunst, /*browser=*/false);
  }
};

// A service with a long queue: five a poll, the rest with the next poll, each shown once. (The first
// poll may come before the tray item: its five may then take the notification tool to the same server.)
TEST_P(NotificationFlood, AtMostFiveAPollAndNoneIsLost) {
  constexpr int kQueued = 7;
  std::vector<ShownNotification> queued;
  for (int n = 1; n <= kQueued; ++n) {
    queued.push_back({"Ketrona", "Job " + std::to_string(n), "Part " + std::to_string(n)});
    panel_->admin({"notify", "--title", queued.back().title, "--body", queued.back().body});
  }
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_tray_item());

  // Four polls: the whole queue, then what the first left, then twice nothing new.
  ASSERT_TRUE(eventually([&] { return panel_->events("poll").size() >= 4; }, 60s)) << context();
  const auto polls = panel_->events("poll");
  EXPECT_EQ(polls[0]["since_id"], 0);
  EXPECT_EQ(polls[0]["delivered"], nlohmann::json({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(polls[1]["since_id"], 5) << "the first poll showed five";
  EXPECT_EQ(polls[1]["delivered"], nlohmann::json({6, 7}));
  EXPECT_EQ(polls[2]["since_id"], 7);
  // Each once, in the order they came.
  std::vector<ShownNotification> shown;
  EXPECT_TRUE(eventually([&] { return (shown = desktop_->shown_notifications()).size() >= queued.size(); }, 60s));
  EXPECT_EQ(shown, queued) << context();

  desktop_->choose("Quit");
  EXPECT_EQ(launcher->wait_for(60s), 0) << context();
}

INSTANTIATE_TEST_SUITE_P(Desktops, NotificationFlood, ::testing::Values(TrayHost::kTrayer, TrayHost::kWaybar),
                         desktop_name);

class WithoutNotificationServer : public DesktopNotifications {
 protected:
  void SetUp() override { set_up(Notifications::kNoServer, /*browser=*/false); }
};

// No server on the bus, and none it could start: the notification goes to notify-send, as before the
// tray item, and nothing is lost.
TEST_P(WithoutNotificationServer, TheNotificationToolShowsThem) {
  const auto given = desktop_->programs() / "notify-send.given";
  write_script((desktop_->programs() / "notify-send").string(),
               "printf '%s|' \"$@\" >>'" + given.string() + "'; printf '\\n' >>'" + given.string() + "'");
  desktop_->user().hand_over(desktop_->programs());
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_tray_item());

  panel_->admin({"notify", "--title", "Job done", "--body", "Your ECU file is ready."});
  EXPECT_TRUE(eventually([&] { return read_file(given).find("Job done") != std::string::npos; }, 60s)) << context();
  EXPECT_EQ(read_file(given), "--app-name=Ketrona|--|Job done|Your ECU file is ready.|\n");

  desktop_->choose("Quit");
  EXPECT_EQ(launcher->wait_for(60s), 0) << context();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WithoutNotificationServer, ::testing::Values(TrayHost::kTrayer, TrayHost::kWaybar),
                         desktop_name);

}  // namespace
}  // namespace ketrona::testing
