// What the doctor makes of a desktop: the tray's hosts and the notification server, as found.
#include <gtest/gtest.h>

#include "ketrona-doctor/desktop_judgement.h"

namespace ketrona::doctor {
namespace {

TEST(DoctorTray, AHostOfEitherKindIsEnoughAndNoneFailsWithTheDesktopsOwnWay) {
  const struct {
    TraySession session;
    Status status;
    std::string in_detail, in_hint;
  } cases[] = {
      {{.display = true, .platform = "xcb", .hosts = {.status_notifier = true}, .desktop = "XFCE"},
       Status::kOk,
       "StatusNotifierItem host",
       ""},
      {{.display = true, .platform = "xcb", .hosts = {.xembed = true}}, Status::kOk, "XEmbed tray", ""},
      {{.display = true, .platform = "wayland", .hosts = {.status_notifier = true}, .desktop = "sway"},
       Status::kOk,
       "(sway on Wayland)",
       ""},
      {{.display = true, .platform = "xcb", .desktop = "GNOME"},
       Status::kFail,
       "no tray host",
       "gnome-shell-extension-appindicator"},
      {{.display = true, .platform = "wayland", .desktop = "ubuntu:GNOME"},
       Status::kFail,
       "(ubuntu:GNOME on Wayland): no StatusNotifierItem host on the session bus, and XEmbed trays do not exist",
       "gnome-shell-extension-appindicator"},
      {{.display = true, .platform = "xcb", .desktop = "KDE"},
       Status::kFail,
       "(KDE on X11): no StatusNotifierItem host on the session bus, and no XEmbed tray on the X screen",
       "\"System Tray\""},
      {{.display = true, .platform = "xcb", .desktop = "Budgie:GNOME"}, Status::kFail, "", "Budgie Desktop Settings"},
      {{.display = true, .platform = "wayland", .desktop = "Hyprland"}, Status::kFail, "", "waybar"},
      {{.display = true, .platform = "xcb", .desktop = ""}, Status::kFail, "", "Start a tray host"},
      {{.display = true, .platform = "xcb", .desktop = "\x1b]0;title\x07"}, Status::kFail, "\\x1b]0;title\\x07", ""},
      {{.display = false}, Status::kWarn, "no display", "desktop session"},
  };
  for (const auto& c : cases) {
    const CheckResult result = judge_tray(c.session);
    EXPECT_EQ(result.name, "tray");
    EXPECT_EQ(result.status, c.status) << result.detail;
    EXPECT_NE(result.detail.find(c.in_detail), std::string::npos) << result.detail;
    EXPECT_NE(result.hint.find(c.in_hint), std::string::npos) << result.hint;
    EXPECT_EQ(result.hint.empty(), c.status == Status::kOk) << result.hint;
  }
}

TEST(DoctorNotifications, ARunningServerIsNamedAndTheToolIsWantedBeside) {
  using Presence = NotificationServer::Presence;
  const NotificationServer dunst{Presence::kRunning, "dunst", "knopwob", "1.9.0", "1.2"};
  const std::optional<std::filesystem::path> tool = "/usr/bin/notify-send";
  const struct {
    NotificationServer server;
    std::optional<std::filesystem::path> tool;
    Status status;
    std::string in_detail;
  } cases[] = {
      {dunst, tool, Status::kOk,
       "dunst 1.9.0 (knopwob, protocol 1.2) on the session bus; before the tray icon is up, /usr/bin/notify-send"},
      {dunst, std::nullopt, Status::kWarn, "notify-send, which shows them until the tray icon is up, is missing"},
      {{Presence::kOnDemand}, tool, Status::kOk, "starts one for the first notification"},
      {{Presence::kSilent}, tool, Status::kWarn, "does not answer"},
      {{Presence::kNone}, tool, Status::kFail, "no notification server on the session bus"},
      {{Presence::kNoBus}, tool, Status::kFail, "no session bus"},
  };
  for (const auto& c : cases) {
    const CheckResult result = judge_notifications(c.server, "notify-send", c.tool);
    EXPECT_EQ(result.status, c.status) << result.detail;
    EXPECT_NE(result.detail.find(c.in_detail), std::string::npos) << result.detail;
  }
}

}  // namespace
}  // namespace ketrona::doctor
