// The launcher's tray item on StatusNotifierItem hosts, the way most Linux desktops show tray items:
// xfce4-panel's status tray on X, and waybar's tray on a headless sway (Wayland, where XEmbed does not
// exist). The item and its menu are read over the desktop's session bus as the host reads them, and
// menu entries are chosen there as the host does when the user clicks one. The service is the local
// panel service; the openers and dialog tools are stand-ins, notifications go to the real server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "build_config.h"
#include "desktop/panel_dev_process.h"
#include "desktop/virtual_desktop.h"
#include "menubar/tray_image.h"
#include "platform/desktop/icon_fit.h"
#include "tray_icon_b64.h"

namespace ketrona::testing {
namespace {

constexpr const char* kSeparator = "-";

// Icon colours are compared premultiplied by alpha: the toolkit keeps pixmaps that way, so a faint
// pixel's colour may move by more than rounding once it is divided out again.
int premultiplied_difference(const RgbaImage& a, const RgbaImage& b) {
  int worst = 0;
  for (std::size_t at = 0; at < a.pixels.size(); at += 4) {
    const int alpha_a = a.pixels[at + 3];
    const int alpha_b = b.pixels[at + 3];
    worst = std::max(worst, std::abs(alpha_a - alpha_b));
    for (std::size_t c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(a.pixels[at + c] * alpha_a / 255 - b.pixels[at + c] * alpha_b / 255));
    }
  }
  return worst;
}

// The pixels in the icon's cyan along the top of the screen, where the bar is, and their centre.
struct IconInBar {
  int pixels = 0;
  int x = 0;
  int y = 0;
};

IconInBar icon_in_bar(const RgbaImage& screen) {
  constexpr int kBarRows = 30;
  IconInBar icon;
  long sum_x = 0;
  long sum_y = 0;
  for (int y = 0; y < std::min(kBarRows, screen.height); ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) + static_cast<std::size_t>(x)) * 4;
      if (screen.pixels[at] < 60 && screen.pixels[at + 1] > 170 && screen.pixels[at + 2] > 200) {
        ++icon.pixels;
        sum_x += x;
        sum_y += y;
      }
    }
  }
  if (icon.pixels > 0) {
    icon.x = static_cast<int>(sum_x / icon.pixels);
    icon.y = static_cast<int>(sum_y / icon.pixels);
  }
  return icon;
}

// Enough of the icon's colour for an icon of at least 16 x 16 pixels.
bool icon_drawn(const IconInBar& icon) { return icon.pixels > 16 * 16 / 2; }

std::vector<std::string> labels_of(const std::vector<ExportedMenuEntry>& menu) {
  std::vector<std::string> labels;
  for (const auto& entry : menu) labels.push_back(entry.type == "separator" ? kSeparator : entry.label);
  return labels;
}

class StatusNotifierTray : public ::testing::TestWithParam<TrayHost> {
 protected:
  void SetUp() override { set_up(/*host_later=*/false); }

  void set_up(bool host_later) {
    if (const auto missing = VirtualDesktop::missing(GetParam()); !missing.empty()) {
      GTEST_SKIP() << "not installed: " << missing;
    }
    panel_.emplace(scratch_.path() / "panel");
    desktop_.emplace(scratch_.path() / "desktop", panel_->ca_file(), GetParam(), host_later);
    desktop_->stand_in_tools();
    launcher_ = desktop_->runnable(std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test");
  }

  // The launcher with its app window left to the opener stand-in: the tray is what is tested here.
  std::unique_ptr<TestProcess> start_launcher(const std::vector<std::string>& more_options = {}) {
    return desktop_->start(desktop_->launcher_command(launcher_, *panel_, guard_port_, more_options), "launcher.out");
  }

  [[nodiscard]] std::string context() const {
    std::string text = "log:\n";
    for (const auto& line : desktop_->log_lines()) text += "  " + line + "\n";
    std::ifstream out(scratch_.path() / "desktop/launcher.out");
    return text + "output:\n" + std::string(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  }

  // The item registered with the watcher once the launcher has started its tray.
  void wait_for_item() {
    ASSERT_TRUE(eventually([&] { return desktop_->logged("[INFO] Menu-bar item started.") > 0; }, 60s)) << context();
    item_ = desktop_->wait_for_tray_item(30s);
  }

  [[nodiscard]] ExportedTrayItem item() const { return desktop_->status_notifier().item(item_); }

  [[nodiscard]] std::optional<ExportedMenuEntry> entry(const std::string& label) const {
    return desktop_->exported_entry(label);
  }

  // Chooses the entry as the host does; true when the item then told the host that its menu changed.
  bool choose(const std::string& label, std::chrono::seconds wait = 15s) {
    const auto chosen = entry(label);
    if (!chosen) throw std::runtime_error("no entry " + label);
    return desktop_->status_notifier().choose(item_, chosen->id, wait);
  }

  TempDir scratch_;
  std::filesystem::path launcher_;
  std::uint16_t guard_port_ = unused_loopback_port();
  std::optional<PanelDevProcess> panel_;
  std::optional<VirtualDesktop> desktop_;
  std::string item_;
};

TEST_P(StatusNotifierTray, TheHostShowsTheLaunchersIconTooltipAndMenu) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_item());
  const ExportedTrayItem shown = item();

  EXPECT_EQ(shown.tooltip_title, "Ketrona \u2014 ECU Tuning");
  // The poller starts just before the tray, so the first poll may have been answered when the menu is
  // first built: the status line then already reads "Online".
  const auto labels = labels_of(shown.menu);
  ASSERT_FALSE(labels.empty());
  EXPECT_THAT(labels.front(), ::testing::AnyOf("Server: Offline", "Server: Online"));
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.end()),
            (std::vector<std::string>{kSeparator, "Open Ketrona", "Check server status", "Check for updates",
                                      "Start at login", "View logs", kSeparator, "Quit"}));
  for (const auto& e : shown.menu) {
    EXPECT_TRUE(e.enabled && e.visible) << e.label;
    if (e.label == "Start at login") {
      EXPECT_EQ(e.toggle_type, "checkmark");
      EXPECT_EQ(e.toggle_state, 0) << "no login item yet";
    } else {
      EXPECT_EQ(e.toggle_type, "") << e.label << " is not checkable";
    }
  }

  // Each pixmap offered to the host is the launcher's icon resampled once to that side.
  const RgbaImage icon = load_tray_image(build::kTrayIconB64);
  ASSERT_FALSE(shown.icon_pixmaps.empty());
  std::vector<int> sides;
  for (const RgbaImage& pixmap : shown.icon_pixmaps) {
    ASSERT_EQ(pixmap.width, pixmap.height);
    sides.push_back(pixmap.width);
    EXPECT_LE(premultiplied_difference(pixmap, fit_to_side(icon, pixmap.width)), 2) << "side " << pixmap.width;
  }
  for (const int side : {16, 22, 24, 32}) {
    EXPECT_NE(std::find(sides.begin(), sides.end(), side), sides.end()) << "no pixmap of side " << side;
  }

  // The host draws it in its bar along the top of the screen.
  ASSERT_TRUE(eventually([&] { return icon_drawn(icon_in_bar(desktop_->screenshot())); }, 15s))
      << "the icon is not in the bar";
  const auto shots = std::filesystem::path(KETRONA_TEST_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(shots);
  const std::string host = GetParam() == TrayHost::kWaybar ? "sway-waybar" : "xfce4-panel";
  desktop_->save_screenshot(shots / ("tray-" + host + ".png"));
}

TEST_P(StatusNotifierTray, MenuEntriesChosenInTheHostWorkAndQuitEndsTheLauncher) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_item());

  // The check mark follows the login item, and the host is told each time so that it redraws.
  const auto autostart = desktop_->home() / ".config/autostart/com.ketrona.launcher.desktop";
  for (const bool on : {true, false}) {
    EXPECT_TRUE(choose("Start at login")) << "the host was not told of the rebuilt menu";
    ASSERT_TRUE(eventually([&] { return entry("Start at login")->toggle_state == (on ? 1 : 0); }, 15s))
        << (on ? "no check mark" : "the check mark stayed");
    EXPECT_EQ(std::filesystem::exists(autostart), on);
    EXPECT_EQ(desktop_->logged(on ? "[INFO] Login item added." : "[INFO] Login item removed."), 1) << context();
  }

  // The check runs in the background and rebuilds the menu when it has an answer.
  choose("Check server status");
  EXPECT_TRUE(eventually(
      [&] {
        return desktop_->shown({"Ketrona", "Ketrona", "Server is online."});
      },
      30s))
      << context();
  EXPECT_TRUE(eventually([&] { return entry("Server: Online").has_value(); }, 15s)) << "the status line stayed";

  choose("Quit", 0s);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  const auto lines = desktop_->log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[INFO] Launcher exiting.");
}

// A plain click on the icon: on X the launcher's own menu opens at the pointer, as on an XEmbed tray; on
// Wayland, where a client cannot place a menu beside another client's bar, nothing opens (the host
// shows the exported menu on a right click).
TEST_P(StatusNotifierTray, APlainClickOnTheIconOpensTheMenuOnlyWhereTheLauncherCanPlaceIt) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_item());
  IconInBar icon;
  ASSERT_TRUE(eventually([&] { return icon_drawn(icon = icon_in_bar(desktop_->screenshot())); }, 15s));

  if (GetParam() == TrayHost::kXfcePanel) {
    // A real click on the panel's button, which the panel passes on as the item's Activate.
    desktop_->x().run({"xdotool", "mousemove", std::to_string(icon.x), std::to_string(icon.y), "click", "1"});
    const auto menu_shown = [&] {
      const auto windows = desktop_->x().visible_windows("--class", "^Ketrona$");
      return std::any_of(windows.begin(), windows.end(),
                         [&](const std::string& id) { return desktop_->x().geometry(id).height > 100; });
    };
    EXPECT_TRUE(eventually(menu_shown, 15s)) << "no menu opened at the pointer";
    desktop_->press({"Escape"});
  } else {
    // What waybar sends on a left click.
    desktop_->status_notifier().activate(item_, icon.x, icon.y);
    EXPECT_FALSE(desktop_->wait_for_window("^Ketrona$", 5s)) << "the menu came up as a window of its own";
  }

  choose("Quit", 0s);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
}

INSTANTIATE_TEST_SUITE_P(Hosts, StatusNotifierTray, ::testing::Values(TrayHost::kXfcePanel, TrayHost::kWaybar),
                         [](const ::testing::TestParamInfo<TrayHost>& host) {
                           return host.param == TrayHost::kWaybar ? "SwayWaybarOnWayland" : "XfcePanelOnX11";
                         });

// The menu as xfce4-panel draws it from the exported one, on a right click: an entry chosen there with
// the keyboard works, and the host's menu, opened again, shows the new check mark. (A headless sway has
// no pointer, so waybar's menu is reached over the bus only.)
using HostDrawnMenu = StatusNotifierTray;

TEST_P(HostDrawnMenu, ChoosingStartAtLoginThereShowsTheCheckMarkTheNextTimeItOpens) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_for_item());
  IconInBar icon;
  ASSERT_TRUE(eventually([&] { return icon_drawn(icon = icon_in_bar(desktop_->screenshot())); }, 15s));
  const XSession& x = desktop_->x();
  const auto open_host_menu = [&] {
    x.run({"xdotool", "mousemove", std::to_string(icon.x), std::to_string(icon.y), "click", "3"});
    std::optional<WindowGeometry> menu;
    eventually(
        [&] {
          for (const auto& id : x.visible_windows("--class", "^Wrapper-2\\.0$")) {
            if (const auto g = x.geometry(id); g.height > 100) menu = g;
          }
          return menu.has_value();
        },
        15s);
    return menu;
  };

  const auto menu = open_host_menu();
  ASSERT_TRUE(menu) << "the panel showed no menu";
  const RgbaImage off = desktop_->settled_picture(*menu);
  desktop_->press(std::vector<std::string>(VirtualDesktop::downs_to("Start at login"), "Down"));
  desktop_->press({"Return"});
  ASSERT_TRUE(eventually([&] { return desktop_->logged("[INFO] Login item added.") == 1; }, 15s)) << context();

  const auto again = open_host_menu();
  ASSERT_TRUE(again) << "the panel showed no menu the second time";
  ASSERT_EQ(again->y, menu->y);
  const RgbaImage on = desktop_->settled_picture(*menu);
  desktop_->press({"Escape"});
  // The check box sits left of the labels, on one entry's row. (The status line may have changed too:
  // the rebuild after the action reads what the poller has learnt meanwhile.)
  const auto mark = rows_differing(off, on, *menu, 0, 32);
  ASSERT_FALSE(mark.empty()) << "the host's menu shows no check mark";
  EXPECT_LT(mark.back() - mark.front(), menu->height / 6) << "more than one entry changed";
  EXPECT_GT(mark.front(), menu->height / 2) << "not on the row of \"Start at login\", the fifth of seven entries";
}

INSTANTIATE_TEST_SUITE_P(Xfce, HostDrawnMenu, ::testing::Values(TrayHost::kXfcePanel),
                         [](const ::testing::TestParamInfo<TrayHost>&) { return "XfcePanelOnX11"; });

// At login the panel often starts after the launcher. The launcher waits for it and its item lands
// there as a StatusNotifierItem, as if the panel had been first: registered with the watcher, its menu
// working.
class LateStatusNotifierHost : public StatusNotifierTray {
 protected:
  void SetUp() override { set_up(/*host_later=*/true); }
};

TEST_P(LateStatusNotifierHost, TheItemRegistersOnceThePanelHasComeAndItsMenuWorks) {
  auto launcher = start_launcher();
  ASSERT_TRUE(eventually([&] { return desktop_->logged("[INFO] HWID ABCDEFGH\u2026MNOP") > 0; }, 30s)) << context();
  std::this_thread::sleep_for(1s);  // on to the tray, which has no host yet
  ASSERT_EQ(desktop_->logged("[INFO] Menu-bar item started."), 0) << context();

  desktop_->start_tray_host();
  ASSERT_NO_FATAL_FAILURE(wait_for_item());
  EXPECT_EQ(item().tooltip_title, "Ketrona \u2014 ECU Tuning");
  EXPECT_TRUE(choose("Start at login")) << "the host was not told of the rebuilt menu";
  EXPECT_TRUE(eventually([&] { return entry("Start at login")->toggle_state == 1; }, 15s)) << "no check mark";

  choose("Quit", 0s);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_EQ(desktop_->logged("[WARN] Menu bar unavailable (no system tray available); waiting on browser instead."), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LateStatusNotifierHost, ::testing::Values(TrayHost::kXfcePanel, TrayHost::kWaybar),
                         [](const ::testing::TestParamInfo<TrayHost>& host) {
                           return host.param == TrayHost::kWaybar ? "SwayWaybarOnWayland" : "XfcePanelOnX11";
                         });

// A desktop with no tray host at all, as a plain GNOME session is: no StatusNotifierItem watcher, and
// on Wayland no XEmbed either. The launcher says why in its log and stays only as long as its app
// window, which here (an opener stand-in) it has none of.
using WithoutTrayHost = StatusNotifierTray;

TEST_P(WithoutTrayHost, TheLauncherWarnsAndEndsOnceItHasNoAppWindowToWaitFor) {
  // Past a shortened wait for a host that might still come.
  auto launcher = start_launcher({"--tray-wait", "1000"});
  EXPECT_EQ(launcher->wait_for(60s), 0) << context();
  EXPECT_EQ(desktop_->logged("[WARN] Menu bar unavailable (no system tray available); waiting on browser instead."), 1)
      << context();
  EXPECT_EQ(desktop_->logged("[INFO] Menu-bar item started."), 0);
  EXPECT_EQ(desktop_->logged("[INFO] Launcher exiting."), 1);
}

INSTANTIATE_TEST_SUITE_P(PlainWayland, WithoutTrayHost, ::testing::Values(TrayHost::kNoneOnWayland),
                         [](const ::testing::TestParamInfo<TrayHost>&) { return "SwayAlone"; });

}  // namespace
}  // namespace ketrona::testing
