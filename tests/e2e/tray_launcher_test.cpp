// The built launcher with its real tray under a virtual X display: icon, menu, Quit, and the ways the
// tray can be missing. The service is a closed loopback port; every tool it calls is a stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "build_config.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {
namespace {

class TrayLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdg-open", "notify-send", "zenity", "kdialog", "x-www-browser", "sensible-browser"}) {
      write_script((tools.path() / tool).string(), "exit 0");
    }
    std::filesystem::create_directory(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
  }

  // The launcher on the given X display (none: no display at all).
  std::unique_ptr<TestProcess> start(const std::optional<std::string>& display) {
    const std::string server = "https://127.0.0.1:" + std::to_string(unused_loopback_port());
    return std::make_unique<TestProcess>(
        std::vector<std::string>{std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test", "--profile",
                                 "linux", "--server", server, "--port", std::to_string(unused_loopback_port()),
                                 "--hwid", "ABCDEFGHIJKLMNOP", "--tools", tools.path().string()},
        EnvChanges{{"HOME", home.path().string()},
                   {"DISPLAY", display},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"QT_QPA_PLATFORM", std::nullopt},
                   {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                   {"XDG_DATA_HOME", std::nullopt},
                   {"XDG_CONFIG_HOME", std::nullopt},
                   {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                   {"APPIMAGE", std::nullopt}},
        home.path() / "launcher.out");
  }

  [[nodiscard]] std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : read_log_entries(home.path() / ".local/share/Ketrona/ketrona_launcher.log",
                                              parse_log_key(build::kLogKeyHex))) {
      lines.push_back(entry.substr(22));  // without the time stamp
    }
    return lines;
  }
  [[nodiscard]] bool logged(const std::string& line) const {
    const auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  [[nodiscard]] std::string output() const {
    std::ifstream in(home.path() / "launcher.out");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Without a menu bar the launcher logs why, has no browser window to wait on, and ends normally.
  void expect_warning_and_clean_exit(TestProcess& launcher, const std::string& reason) {
    EXPECT_EQ(launcher.wait_for(60s), 0) << output();
    EXPECT_TRUE(logged("[WARN] Menu bar unavailable (" + reason + "); waiting on browser instead."))
        << ::testing::PrintToString(log_lines());
    EXPECT_FALSE(logged("[INFO] Menu-bar item started."));
    EXPECT_TRUE(logged("[INFO] Launcher exiting."));
  }

  TempDir home;
  TempDir tools;
};

// Pixels of `area` that differ between two screenshots, and those in the icon's cyan.
std::pair<int, int> changed_and_cyan(const RgbaImage& before, const RgbaImage& after, const WindowGeometry& area) {
  int changed = 0, cyan = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * after.width + x) * 4);
      changed += !std::equal(&after.pixels[at], &after.pixels[at + 3], &before.pixels[at]);
      cyan += after.pixels[at] < 60 && after.pixels[at + 1] > 170 && after.pixels[at + 2] > 200;
    }
  }
  return {changed, cyan};
}

TEST_F(TrayLauncher, IconDocksAClickOpensTheMenuAndQuitEndsTheLauncher) {
  if (const auto missing = missing_programs({"Xvfb", "trayer", "xdotool", "import"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb trayer xdotool imagemagick)";
  }
  const XSession session(true);
  const RgbaImage before = session.screenshot();
  auto launcher = start(session.display());

  ASSERT_TRUE(eventually([&] { return logged("[INFO] Menu-bar item started."); }, 30s)) << output();
  // Qt names its windows by the application in WM_CLASS.
  const auto icon = session.wait_for_window("--class", "^Ketrona$", 15s);
  ASSERT_TRUE(icon) << "no tray icon window";
  const WindowGeometry g = session.geometry(*icon);
  ASSERT_GT(g.width, 8);
  ASSERT_LE(g.x + g.width, XSession::kWidth);
  ASSERT_LE(g.y + g.height, XSession::kHeight);
  EXPECT_LT(g.y, 30) << "docked in the panel at the top";

  // The icon is drawn: the tray area is no longer what it was, and shows the icon's colour.
  ASSERT_TRUE(eventually([&] { return changed_and_cyan(before, session.screenshot(), g).second > 0; }, 10s));
  const auto [changed, cyan] = changed_and_cyan(before, session.screenshot(), g);
  EXPECT_GT(changed, g.width * g.height / 3);
  EXPECT_GT(cyan, g.width * g.height / 4);

  session.run(
      {"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2), "click", "1"});
  std::optional<WindowGeometry> menu;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& id : session.visible_windows("--class", "^Ketrona$")) {
          if (const auto w = session.geometry(id); w.height > 5 * g.height) menu = w;
        }
        return menu.has_value();
      },
      10s))
      << "no menu opened";

  // Quit is the last entry.
  session.run({"xdotool", "mousemove", std::to_string(menu->x + menu->width / 2),
               std::to_string(menu->y + menu->height - 12), "click", "1"});
  EXPECT_EQ(launcher->wait_for(20s), 0) << output();
  EXPECT_TRUE(logged("[INFO] Launcher exiting.")) << ::testing::PrintToString(log_lines());
}

TEST_F(TrayLauncher, WithoutATrayHostItWarnsAndEnds) {
  if (const auto missing = missing_programs({"Xvfb"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb)";
  }
  const XSession session(false);
  auto launcher = start(session.display());
  expect_warning_and_clean_exit(*launcher, "no system tray available");
}

TEST_F(TrayLauncher, WithoutAnyDisplayItWarnsAndEnds) {
  auto launcher = start(std::nullopt);
  expect_warning_and_clean_exit(*launcher, "no display");
}

TEST_F(TrayLauncher, ADisplayThatDoesNotAnswerIsNoCrash) {
  // No X server listens on this display number: the toolkit must fall back instead of aborting.
  auto launcher = start(":65530");
  expect_warning_and_clean_exit(*launcher, "cannot connect to the display");
}

}  // namespace
}  // namespace ketrona::testing
