// The built launcher with its real tray under a virtual X display: icon, menu, Quit, a tray host that
// comes late, the display going away, and the ways the tray can be missing. The service is a closed
// loopback port, or a local one where a test needs its answers; every tool it calls is a stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "build_config.h"
#include "desktop/tray_x_session.h"
#include "integration/app/launcher_process.h"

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

  // The launcher on the given X display (none: no display at all); `more_options` of launcher-under-test
  // come last and win.
  std::unique_ptr<TestProcess> start(const std::optional<std::string>& display,
                                     const std::vector<std::string>& more_options = {}) {
    const std::string server = "https://127.0.0.1:" + std::to_string(unused_loopback_port());
    std::vector<std::string> command{std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test",
                                     "--profile",
                                     "linux",
                                     "--server",
                                     server,
                                     "--port",
                                     std::to_string(unused_loopback_port()),
                                     "--hwid",
                                     "ABCDEFGHIJKLMNOP",
                                     "--tools",
                                     tools.path().string()};
    command.insert(command.end(), more_options.begin(), more_options.end());
    // No session bus: an XEmbed tray only. Unset, the bus library would start one for the display
    // (autolaunch) that outlives the test.
    const std::string no_bus = "unix:path=" + (home.path() / "no-bus").string();
    return std::make_unique<TestProcess>(command,
                                         EnvChanges{{"HOME", home.path().string()},
                                                    {"DISPLAY", display},
                                                    {"WAYLAND_DISPLAY", std::nullopt},
                                                    {"QT_QPA_PLATFORM", std::nullopt},
                                                    {"DBUS_SESSION_BUS_ADDRESS", no_bus},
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

  // Past start-up and on to its tray, which has no host yet: neither shown nor given up.
  void wait_until_it_waits_for_a_tray_host(TestProcess& launcher) {
    ASSERT_TRUE(eventually([&] { return logged("[INFO] HWID ABCDEFGH\u2026MNOP"); }, 30s)) << output();
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(launcher.wait_for(0ms)) << "it did not wait\n" << output();
    ASSERT_FALSE(logged("[INFO] Menu-bar item started."));
  }

  // Opens the menu with a click on the icon and chooses Quit, its last entry.
  static void quit_through_the_menu(const XSession& session, const WindowGeometry& icon) {
    session.run({"xdotool", "mousemove", std::to_string(icon.x + icon.width / 2),
                 std::to_string(icon.y + icon.height / 2), "click", "1"});
    // A loaded machine may still be placing the menu when it is first seen: click it once it has settled.
    std::optional<WindowGeometry> menu;
    ASSERT_TRUE(eventually(
        [&] {
          std::optional<WindowGeometry> seen;
          for (const auto& id : session.visible_windows("--class", "^Ketrona$")) {
            if (const auto w = session.geometry(id); w.height > 5 * icon.height) seen = w;
          }
          const bool settled = seen && menu && seen->x == menu->x && seen->y == menu->y && seen->width == menu->width &&
                               seen->height == menu->height;
          menu = seen;
          return settled;
        },
        10s))
        << "no menu opened";
    session.run({"xdotool", "mousemove", std::to_string(menu->x + menu->width / 2),
                 std::to_string(menu->y + menu->height - 12), "click", "1"});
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

  ASSERT_NO_FATAL_FAILURE(quit_through_the_menu(session, g));
  EXPECT_EQ(launcher->wait_for(20s), 0) << output();
  EXPECT_TRUE(logged("[INFO] Launcher exiting.")) << ::testing::PrintToString(log_lines());
}

// At login the panel often starts after the launcher: the launcher waits for it and docks there.
TEST_F(TrayLauncher, ATrayThatComesAfterTheLauncherGetsItsIcon) {
  if (const auto missing = missing_programs({"Xvfb", "trayer", "xdotool"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb trayer xdotool)";
  }
  XSession session(false);
  auto launcher = start(session.display());
  ASSERT_NO_FATAL_FAILURE(wait_until_it_waits_for_a_tray_host(*launcher));

  session.start_tray_host();
  ASSERT_TRUE(eventually([&] { return logged("[INFO] Menu-bar item started."); }, 15s)) << output();
  const auto icon = session.wait_for_window("--class", "^Ketrona$", 15s);
  ASSERT_TRUE(icon) << "no tray icon window";
  const WindowGeometry g = session.geometry(*icon);
  EXPECT_LT(g.y, 30) << "docked in the panel at the top";
  ASSERT_NO_FATAL_FAILURE(quit_through_the_menu(session, g));
  EXPECT_EQ(launcher->wait_for(20s), 0) << output();
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
}

// Logout, kill and Ctrl-C end the wait for a tray host as they end the tray: at once, as after Quit.
TEST_F(TrayLauncher, AStopSignalEndsTheWaitForATrayHostAtOnce) {
  if (const auto missing = missing_programs({"Xvfb"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb)";
  }
  const XSession session(false);
  auto launcher = start(session.display(), {"--tray-wait", "600000"});
  ASSERT_NO_FATAL_FAILURE(wait_until_it_waits_for_a_tray_host(*launcher));

  ::kill(launcher->pid(), SIGTERM);
  EXPECT_EQ(launcher->wait_for(20s), 0) << output();
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
  EXPECT_FALSE(logged("[WARN] Menu bar unavailable (no system tray available); waiting on browser instead."));
}

// The X server goes away under the running tray (a crash, the end of the session): the launcher shuts
// down as at a logout, its app window ended, its last line written, no installer started.
TEST_F(TrayLauncher, WhenTheDisplayGoesAwayItShutsDownAsAtALogout) {
  if (const auto missing = missing_programs({"Xvfb", "trayer"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb trayer)";
  }
  LocalHttpsServer service;
  serve_panel(service.routes(), {.downloads = 200, .downloads_body = R"({"version": "3", "linux": "/image.deb"})"});
  service.routes().Get("/image.deb", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("image", "application/octet-stream");
  });
  service.start();
  const auto opened = home.path() / "xdg-open.called";
  write_script((tools.path() / "xdg-open").string(), "touch '" + opened.string() + "'");
  // An app window that stays until it is terminated, and notes that it was (from once it has started).
  const auto window_started = home.path() / "window-started";
  const auto window_ended = home.path() / "window-ended";
  const std::string browser = (tools.path() / "browser").string();
  write_script(browser, "trap \"touch '" + window_ended.string() + "'; exit 0\" TERM\ntouch '" +
                            window_started.string() + "'\nwhile :; do sleep 0.05; done");

  XSession session(true);
  auto launcher =
      start(session.display(), {"--server", service.url(), "--ca", service.ca_file(), "--browser", browser});
  ASSERT_TRUE(eventually(
      [&] {
        return logged("[INFO] Menu-bar item started.") &&
               logged("[INFO] Update downloaded; will open installer on exit.") &&
               std::filesystem::exists(window_started);
      },
      30s))
      << ::testing::PrintToString(log_lines()) << output();

  session.end_server();
  EXPECT_EQ(launcher->wait_for(20s), 0) << output();
  // The window is sent its termination and not waited for: its trap may still be running.
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(window_ended); }, 30s)) << "the app window was left";
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.") << output();
  EXPECT_FALSE(std::filesystem::exists(opened)) << "an installer was started";
}

TEST_F(TrayLauncher, WithoutATrayHostItWarnsAndEnds) {
  if (const auto missing = missing_programs({"Xvfb"}); !missing.empty()) {
    GTEST_SKIP() << "not installed: " << missing << " (Debian: xvfb)";
  }
  const XSession session(false);
  // Past a shortened wait for a host that might still come.
  auto launcher = start(session.display(), {"--tray-wait", "1000"});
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
