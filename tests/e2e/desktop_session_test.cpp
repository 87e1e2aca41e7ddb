// The launcher's main job as a user meets it, on a virtual X display: the real launcher pointed at the
// local panel service (panel-dev on a free port), the real Chromium in its app window, the real tray
// (trayer) and notification server (dunst). Only the openers of files and the dialog tools are
// stand-ins, so that no installer or dialog ever runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "build_config.h"
#include "desktop/panel_dev_process.h"
#include "desktop/process_tree.h"
#include "desktop/virtual_desktop.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

const std::string kSigner = std::string(KETRONA_TEST_BINARY_DIR) + "/tools/ketrona-sign/ketrona-sign";

std::string version() { return std::string(build::kAppVersion); }

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = VirtualDesktop::missing();
    if (::access(kChromium, X_OK) != 0) missing += " chromium";
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    panel_.emplace(scratch_.path() / "panel");
    desktop_.emplace(scratch_.path() / "desktop", panel_->ca_file());
    prepare_tools();
  }

  [[nodiscard]] std::filesystem::path tools() const { return desktop_->programs(); }
  [[nodiscard]] std::filesystem::path home() const { return desktop_->home(); }
  [[nodiscard]] std::filesystem::path data_dir() const { return desktop_->data_dir(); }

  // Openers and dialogs write down what they were given; notifications go to the real server.
  void prepare_tools() {
    desktop_->stand_in_tools();
    launcher_ = desktop_->runnable(std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test");
  }

  // `update_key`: the release key of updates, as a build would have it built in; none when empty.
  std::unique_ptr<TestProcess> start_launcher(const std::string& output = "launcher.out",
                                              const std::string& update_key = "") {
    return desktop_->start(desktop_->launcher_command(launcher_, *panel_, guard_port_,
                                                      {"--browser", kChromium, "--update-key", update_key}),
                           output);
  }

  [[nodiscard]] std::vector<std::string> log_lines() const { return desktop_->log_lines(); }
  [[nodiscard]] long logged(const std::string& line) const { return desktop_->logged(line); }
  [[nodiscard]] bool shown(const ShownNotification& notification) const { return desktop_->shown(notification); }

  // What a failed expectation should show.
  [[nodiscard]] std::string context() const {
    std::string text = "log:\n";
    for (const auto& line : log_lines()) text += "  " + line + "\n";
    text += "alerts:\n" + read_file(tools() / "alerts") + "service:\n";
    for (const auto& event : panel_->events()) text += "  " + event.dump() + "\n";
    return text;
  }

  // Up with the tray item and the signed-in app window.
  void wait_until_signed_in() {
    ASSERT_TRUE(eventually([&] { return logged("[INFO] Menu-bar item started.") > 0; }, 60s)) << context();
    ASSERT_TRUE(eventually([&] { return !panel_->events("login-ok").empty(); }, 60s)) << context();
    // Page titles are "Ketrona — ..."; before the page is in, the window is named after its address.
    ASSERT_TRUE(desktop_->x().wait_for_window("--name", "^Ketrona.*Signed in$", 30s)) << "no signed-in panel window";
  }

  // The launcher's app-mode browser: its child started with --app= (Chromium rewrites its own
  // command line into one text, so the option is looked for inside the arguments).
  [[nodiscard]] static std::optional<pid_t> browser_of(const TestProcess& launcher) {
    for (const pid_t child : children_of(launcher.pid())) {
      const auto args = arguments_of(child);
      if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find("--app=") != a.npos; })) {
        return child;
      }
    }
    return std::nullopt;
  }

  void choose(const std::string& label) { desktop_->choose(label); }
  // Quit from the tray: the launcher ends, then hands `image` to the opener, its last log line.
  void quit_and_expect_opened(TestProcess& launcher, const std::filesystem::path& image) {
    choose("Quit");
    EXPECT_EQ(launcher.wait_for(30s), 0) << context();
    EXPECT_TRUE(eventually([&] { return read_file(tools() / "opened") == image.string() + "\n"; }, 10s))
        << read_file(tools() / "opened");
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"[INFO] Launcher exiting.", "[INFO] Update disk image opened."}));
  }
  void press(const std::vector<std::string>& keys) { desktop_->press(keys); }

  TempDir scratch_;
  std::filesystem::path launcher_;
  std::uint16_t guard_port_ = unused_loopback_port();
  std::optional<PanelDevProcess> panel_;
  std::optional<VirtualDesktop> desktop_;
};

TEST_F(DesktopSession, StartSignsInThroughTheAppWindowAndShowsTheQueuedNotification) {
  panel_->admin({"notify", "--title", "Welcome to Ketrona", "--body", "Queued before the first poll."});
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());

  // The token the launcher registered, with a valid signature, is the one the app window signed in with.
  const auto registered = panel_->events("token-registered");
  ASSERT_EQ(registered.size(), 1u) << context();
  EXPECT_EQ(registered[0]["signature"], "valid");
  EXPECT_EQ(registered[0]["platform"], "linux");
  EXPECT_EQ(registered[0]["app_version"], version());
  EXPECT_EQ(panel_->events("login-ok").at(0)["token"], registered[0]["token"]);
  const std::vector<std::string> start = {"[INFO] Ketrona Linux launcher " + version() + " starting.",
                                          "[INFO] HWID ABCDEFGH\u2026MNOP", "[INFO] Token registered OK.",
                                          "[INFO] Opened panel in app mode."};
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), start.size()) << context();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), start);

  // Delivered by the very first poll and shown by the desktop's notification server.
  EXPECT_TRUE(eventually(
      [&] {
        return shown({"Ketrona", "Welcome to Ketrona", "Queued before the first poll."});
      },
      30s))
      << context();
  const auto polls = panel_->events("poll");
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0]["since_id"], 0);
  EXPECT_EQ(polls[0]["delivered"], nlohmann::json::array({1}));
  EXPECT_EQ(logged("[INFO] Notification #1: Welcome to Ketrona"), 1);
  EXPECT_EQ(read_file(tools() / "alerts"), "");
}

// The service's texts are shown as they are: no markup of theirs is drawn, followed or refused.
TEST_F(DesktopSession, ANotificationWithMarkupCharactersIsShownAsItIs) {
  const std::string title = "<b>Offer</b> & \"more\" <i>";
  const std::string body = "<a href=\"https://example.com/\">Open</a> if 1 < 2 &amp; 3 > 2 & <u>now";
  panel_->admin({"notify", "--title", title, "--body", body});
  auto launcher = start_launcher();

  std::vector<std::string> seen;
  EXPECT_TRUE(eventually(
      [&] {
        seen = desktop_->close_notifications_and_read();
        return std::find(seen.begin(), seen.end(), title + "\n" + body) != seen.end();
      },
      60s))
      << ::testing::PrintToString(seen) << "\n"
      << context();
}

TEST_F(DesktopSession, TrayMenuChecksTheServerSwitchesStartAtLoginOnAndQuits) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  const auto browser = browser_of(*launcher);
  ASSERT_TRUE(browser) << "no app-mode browser child";

  choose("Check server status");
  EXPECT_TRUE(eventually([&] { return shown({"Ketrona", "Ketrona", "Server is online."}); }, 30s)) << context();

  // The check mark: the pictures of the menu before and after differ in the indicator column (left of
  // the texts), and only on the row of "Start at login", found by highlighting that entry.
  const WindowGeometry menu = desktop_->open_menu();
  const RgbaImage off = desktop_->settled_picture(menu);
  press(std::vector<std::string>(VirtualDesktop::downs_to("Start at login"), "Down"));
  const int middle = menu.width / 2;
  std::vector<int> row;
  ASSERT_TRUE(eventually(
      [&] { return !(row = rows_differing(off, desktop_->x().screenshot(), menu, middle, middle + 1)).empty(); }, 10s))
      << "no entry was highlighted";
  press({"Return"});
  const auto autostart = home() / ".config/autostart/com.ketrona.launcher.desktop";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(autostart); }, 15s)) << context();
  EXPECT_TRUE(eventually([&] { return logged("[INFO] Login item added.") == 1; }, 15s)) << context();
  ASSERT_EQ(desktop_->open_menu().y, menu.y);
  const RgbaImage on = desktop_->settled_picture(menu);
  EXPECT_TRUE(desktop_->close_menu()) << "the menu stayed open";
  const auto mark = rows_differing(off, on, menu, 0, 24);
  ASSERT_FALSE(mark.empty()) << "no check mark appeared";
  EXPECT_GE(mark.front(), row.front());
  EXPECT_LE(mark.back(), row.back());

  choose("Quit");
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(eventually([&] { return !running(*browser); }, 15s)) << "the app window outlived the launcher";
  ASSERT_FALSE(log_lines().empty());
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
}

// Chromium started again on the same profile hands its page to the browser already running and ends
// at once; that browser shows every panel window, and Quit must end it.
TEST_F(DesktopSession, QuitAfterOpeningThePanelAgainClosesEveryWindowTheLauncherOpened) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  const auto panel_windows = [&] { return desktop_->x().visible_windows("--name", "^Ketrona.*Signed in$").size(); };

  for (const std::size_t windows : {2u, 3u}) {
    choose("Open Ketrona");
    ASSERT_TRUE(eventually([&] { return panel_->events("login-ok").size() == windows; }, 60s)) << context();
    ASSERT_TRUE(eventually([&] { return panel_windows() == windows; }, 30s)) << "no new panel window";
  }
  // Each time the launcher knew that a window was open.
  EXPECT_EQ(logged("[INFO] Panel already open; opening a fresh session."), 2) << context();
  const std::vector<pid_t> started = descendants_of(launcher->pid());

  choose("Quit");
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(eventually([&] { return panel_windows() == 0; }, 30s)) << "a panel window outlived the launcher";
  EXPECT_TRUE(eventually([&] { return std::none_of(started.begin(), started.end(), running); }, 30s))
      << "a process the launcher started outlived it";
  EXPECT_TRUE(eventually([&] { return group_members(launcher->pid()).empty(); }, 30s))
      << "a process of the launcher's group outlived it";
  ASSERT_FALSE(log_lines().empty());
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
}

// What a logout sends: the launcher leaves the tray and ends its app window as after Quit.
TEST_F(DesktopSession, TheTerminationSignalShutsTheLauncherDownAsQuitDoes) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  const auto browser = browser_of(*launcher);
  ASSERT_TRUE(browser) << "no app-mode browser child";

  ::kill(launcher->pid(), SIGTERM);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(eventually([&] { return !running(*browser); }, 15s)) << "the app window outlived the launcher";
  EXPECT_TRUE(eventually([&] { return !desktop_->tray_icon(); }, 15s)) << "the tray icon stayed";
  ASSERT_FALSE(log_lines().empty());
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
}

TEST_F(DesktopSession, MaintenanceShowsItsPageAndEndsOnceThatWindowIsClosed) {
  panel_->admin({"maintenance", "--active", "true"});
  auto launcher = start_launcher();
  const auto window = desktop_->x().wait_for_window("--name", "^Ketrona.*Maintenance$", 60s);
  ASSERT_TRUE(window) << context();
  EXPECT_FALSE(panel_->events("maintenance-page").empty());
  EXPECT_FALSE(launcher->wait_for(0ms)) << "it waits on the window";

  // The user closes the window.
  desktop_->x().run({"xdotool", "windowfocus", "--sync", *window});
  press({"ctrl+w"});
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(panel_->events("token-registered").empty());
  EXPECT_EQ(logged("[INFO] Opened panel in app mode."), 1);
  EXPECT_EQ(logged("[INFO] Launcher exiting."), 0);
}

TEST_F(DesktopSession, ASecondLauncherEndsAtOnceAndTheFirstCarriesOn) {
  auto first = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());

  auto second = start_launcher("second.out");
  EXPECT_EQ(second->wait_for(30s), 0) << context();
  EXPECT_EQ(logged("[INFO] Ketrona Linux launcher " + version() + " starting."), 2);
  EXPECT_EQ(logged("[INFO] Another instance is already running \u2014 exiting."), 1);
  EXPECT_EQ(panel_->events("token-registered").size(), 1u) << "the second one registered a token";
  EXPECT_FALSE(first->wait_for(0ms)) << "the first one ended";

  choose("Quit");
  EXPECT_EQ(first->wait_for(30s), 0) << context();
}

// An installer image of the given size, of varied bytes.
std::string image_bytes(int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 251);
  return bytes;
}

TEST_F(DesktopSession, AnOfferedUpdateIsDownloadedDuringStartAndOpenedAtQuit) {
  const auto offered = scratch_.path() / "offered.deb";
  const std::string bytes = image_bytes(300000);
  std::ofstream(offered, std::ios::binary) << bytes;
  panel_->admin({"offer-update", "--version", "2.1.0", "--file", offered.string()});

  auto launcher = start_launcher();
  ASSERT_TRUE(eventually([&] { return logged("[INFO] Update downloaded; will open installer on exit.") == 1; }, 60s))
      << context();
  EXPECT_EQ(logged("[INFO] Update available: " + version() + " -> 2.1.0"), 1);
  const auto image = data_dir() / "KetRona_2.1.0.deb";
  EXPECT_EQ(read_file(image), bytes);

  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  ASSERT_NO_FATAL_FAILURE(quit_and_expect_opened(*launcher, image));
}

TEST_F(DesktopSession, WithAReleaseKeyAWronglySignedUpdateIsRefusedAndARightlySignedOneOpenedAtQuit) {
  // The release key, made as a release is prepared; its public half is what a release build has built in.
  const auto keys = scratch_.path() / "release-keys";
  const ProcessResult keygen = run_program({kSigner, "keygen", keys.string()}, {}, 30s);
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  const std::string public_key = keygen.out.substr(0, keygen.out.find('\n'));
  const auto key_file = keys / "ketrona-update-key.pem";
  const auto offered = scratch_.path() / "offered.deb";
  const std::string bytes = image_bytes(300000);
  std::ofstream(offered, std::ios::binary) << bytes;
  const auto image = data_dir() / "KetRona_2.1.0.deb";

  // At start the service offers 2.1.0 signed as 2.0.9: an older release passed off as a newer one.
  panel_->admin({"offer-update", "--version", "2.1.0", "--file", offered.string(), "--key", key_file.string(),
                 "--signed-version", "2.0.9"});
  auto launcher = start_launcher("launcher.out", public_key);
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  ASSERT_TRUE(eventually([&] { return logged("[WARN] Update check failed (continuing).") == 1; }, 60s)) << context();
  EXPECT_EQ(logged("[INFO] Update available: " + version() + " -> 2.1.0"), 1);
  EXPECT_EQ(panel_->events("download").size(), 1u) << "the image was not fetched";
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_FALSE(std::filesystem::exists(image.string() + ".part"));

  // Now rightly signed, and found through "Check for updates".
  panel_->admin({"offer-update", "--version", "2.1.0", "--file", offered.string(), "--key", key_file.string()});
  choose("Check for updates");
  EXPECT_TRUE(eventually(
      [&] {
        return shown({"Ketrona", "Ketrona Update", "An update was downloaded and will open when you exit."});
      },
      60s))
      << context();
  EXPECT_EQ(logged("[INFO] Update downloaded; will open installer on exit."), 1);
  EXPECT_EQ(read_file(image), bytes);

  ASSERT_NO_FATAL_FAILURE(quit_and_expect_opened(*launcher, image));
}

}  // namespace
}  // namespace ketrona::testing
