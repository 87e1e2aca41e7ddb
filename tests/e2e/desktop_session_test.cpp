// The launcher's main job as a user meets it, on a virtual X display: the real launcher pointed at the
// local panel service (panel-dev on a free port), the real Chromium in its app window, the real tray
// (trayer) and notification server (dunst). Only the openers of files and the dialog tools are
// stand-ins, so that no installer or dialog ever runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "build_config.h"
#include "e2e/desktop_user.h"
#include "e2e/notification_server.h"
#include "e2e/panel_dev_process.h"
#include "e2e/process_tree.h"
#include "e2e/tray_x_session.h"

namespace ketrona::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kDeviceId = "ABCDEFGHIJKLMNOP";

// The tray menu's entries in the order the keyboard reaches them (it skips the separators).
enum class Entry { status_line = 1, open_panel, check_server, check_updates, start_at_login, view_logs, quit };

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string version() { return std::string(build::kAppVersion); }

// The rows of `area` in which the two pictures differ within the columns [from, to) of the area.
std::vector<int> rows_differing(const RgbaImage& a, const RgbaImage& b, const WindowGeometry& area, int from, int to) {
  std::vector<int> rows;
  for (int y = 0; y < area.height; ++y) {
    for (int x = from; x < to; ++x) {
      const std::size_t at = (static_cast<std::size_t>(area.y + y) * static_cast<std::size_t>(a.width) +
                              static_cast<std::size_t>(area.x + x)) *
                             4;
      if (!std::equal(&a.pixels[at], &a.pixels[at + 3], &b.pixels[at])) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> needed = {"Xvfb",      "trayer", "xdotool",  "import",     "dbus-daemon",
                                       "dbus-send", "dunst",  "certutil", "notify-send"};
    if (::geteuid() == 0) needed.push_back("setpriv");
    std::string missing = missing_programs(needed);
    if (::access(kChromium, X_OK) != 0) missing += " chromium";
    if (!missing.empty()) {
      GTEST_SKIP() << "not installed: " << missing
                   << " (Debian: xvfb trayer xdotool imagemagick dbus dunst libnss3-tools libnotify-bin chromium)";
    }
    user_ = &DesktopUser::get();
    // The desktop user finds its own folders in here, and the panel service's CA.
    std::filesystem::permissions(scratch_.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
    panel_.emplace(scratch_.path() / "panel");
    x_.emplace(true, 1280, 800);
    prepare_home();
    if (HasFatalFailure()) return;
    prepare_tools();
    notifier_.emplace(*user_, environment(), scratch_.path() / "notifications");
  }

  [[nodiscard]] std::filesystem::path home() const { return scratch_.path() / "home"; }
  [[nodiscard]] std::filesystem::path tools() const { return scratch_.path() / "tools"; }
  [[nodiscard]] std::filesystem::path data_dir() const { return home() / ".local/share/Ketrona"; }

  // A home of the desktop user's whose browser profile trusts the panel service's CA.
  void prepare_home() {
    const auto nss = home() / ".pki/nssdb";
    std::filesystem::create_directories(nss);
    std::filesystem::create_directories(home() / "run");
    std::filesystem::permissions(home() / "run", std::filesystem::perms::owner_all);
    const std::string db = "sql:" + nss.string();
    const std::string certutil = installed("certutil");
    ASSERT_EQ(run_program({certutil, "-d", db, "-N", "--empty-password"}, {}, 30s).exit_code, 0);
    ASSERT_EQ(run_program({certutil, "-d", db, "-A", "-t", "C,,", "-n", "panel-dev", "-i", panel_->ca_file().string()},
                          {}, 30s)
                  .exit_code,
              0);
    user_->hand_over(home());
  }

  // Openers and dialogs write down what they were given; notifications go to the real server.
  void prepare_tools() {
    std::filesystem::create_directories(tools());
    for (const char* opener : {"xdg-open", "x-www-browser", "sensible-browser"}) {
      write_script((tools() / opener).string(), "printf '%s\\n' \"$*\" >>'" + (tools() / "opened").string() + "'");
    }
    for (const char* dialog : {"zenity", "kdialog"}) {
      write_script((tools() / dialog).string(), "printf '%s\\n' \"$*\" >>'" + (tools() / "alerts").string() + "'");
    }
    write_script((tools() / "notify-send").string(), "exec '" + installed("notify-send") + "' \"$@\"");
    // The build tree may be closed to other users; a copy of the launcher in here is not.
    launcher_ = std::string(KETRONA_TEST_BINARY_DIR) + "/tests/launcher-under-test";
    if (user_->is_other_user()) {
      std::filesystem::copy_file(launcher_, tools() / "launcher-under-test");
      launcher_ = tools() / "launcher-under-test";
    }
    user_->hand_over(tools());
  }

  [[nodiscard]] std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {{"HOME", home().string()},
                                              {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                              {"LANG", "C.UTF-8"},
                                              {"DISPLAY", x_->display()},
                                              {"XDG_RUNTIME_DIR", (home() / "run").string()},
                                              {"TMPDIR", (home() / "run").string()}};
    if (notifier_) env["DBUS_SESSION_BUS_ADDRESS"] = notifier_->bus_address();
    return env;
  }

  std::unique_ptr<TestProcess> start_launcher(const std::string& output = "launcher.out") {
    return std::make_unique<TestProcess>(
        user_->command(environment(), {launcher_.string(), "--profile", "linux", "--server", panel_->url(), "--port",
                                       std::to_string(guard_port_), "--ca", panel_->ca_file().string(), "--hwid",
                                       kDeviceId, "--tools", tools().string(), "--browser", kChromium}),
        EnvChanges{}, scratch_.path() / output);
  }

  // The log read with the build's key, each entry without its time stamp.
  [[nodiscard]] std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : read_log_entries(data_dir() / "ketrona_launcher.log", parse_log_key(build::kLogKeyHex))) {
      lines.push_back(entry.substr(22));
    }
    return lines;
  }
  [[nodiscard]] long logged(const std::string& line) const {
    const auto lines = log_lines();
    return std::count(lines.begin(), lines.end(), line);
  }
  [[nodiscard]] bool shown(const ShownNotification& notification) const {
    const auto all = notifier_->shown();
    return std::find(all.begin(), all.end(), notification) != all.end();
  }

  // What a failed expectation should show.
  [[nodiscard]] std::string context() const {
    std::string text = "log:\n";
    for (const auto& line : log_lines()) text += "  " + line + "\n";
    text += "alerts:\n" + text_of(tools() / "alerts") + "service:\n";
    for (const auto& event : panel_->events()) text += "  " + event.dump() + "\n";
    return text;
  }

  // Up with the tray item and the signed-in app window.
  void wait_until_signed_in() {
    ASSERT_TRUE(eventually([&] { return logged("[INFO] Menu-bar item started.") > 0; }, 60s)) << context();
    ASSERT_TRUE(eventually([&] { return !panel_->events("login-ok").empty(); }, 60s)) << context();
    // Page titles are "Ketrona — ..."; before the page is in, the window is named after its address.
    ASSERT_TRUE(x_->wait_for_window("--name", "^Ketrona.*Signed in$", 30s)) << "no signed-in panel window";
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

  // The tray icon: the small window of the launcher's application class.
  [[nodiscard]] std::optional<WindowGeometry> tray_icon() const {
    for (const auto& id : x_->visible_windows("--class", "^Ketrona$")) {
      if (const auto g = x_->geometry(id); g.width > 0 && g.width <= 64) return g;
    }
    return std::nullopt;
  }
  [[nodiscard]] std::optional<WindowGeometry> open_menu_window(const WindowGeometry& icon) const {
    for (const auto& id : x_->visible_windows("--class", "^Ketrona$")) {
      if (const auto g = x_->geometry(id); g.height > 5 * icon.height) return g;
    }
    return std::nullopt;
  }

  // Opens the tray menu with a click on the icon, as a user does, and returns where it is.
  WindowGeometry open_menu() {
    std::optional<WindowGeometry> icon, menu;
    EXPECT_TRUE(eventually([&] { return (icon = tray_icon()).has_value(); }, 15s)) << "no tray icon";
    if (!icon) throw std::runtime_error("no tray icon");
    x_->run({"xdotool", "mousemove", std::to_string(icon->x + icon->width / 2),
             std::to_string(icon->y + icon->height / 2), "click", "1"});
    EXPECT_TRUE(eventually([&] { return (menu = open_menu_window(*icon)).has_value(); }, 15s)) << "no menu opened";
    if (!menu) throw std::runtime_error("no menu opened");
    // The menu takes the keyboard once it has been mapped.
    std::this_thread::sleep_for(300ms);
    return *menu;
  }
  // The screen once `area` has stopped changing (a menu just shown may still be drawing).
  [[nodiscard]] RgbaImage settled_picture(const WindowGeometry& area) const {
    RgbaImage last = x_->screenshot();
    eventually(
        [&] {
          RgbaImage next = x_->screenshot();
          const bool same = rows_differing(last, next, area, 0, area.width).empty();
          last = std::move(next);
          return same;
        },
        5s);
    return last;
  }
  void press(const std::vector<std::string>& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "50"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x_->run(argv);
  }
  void close_menu() {
    press({"Escape"});
    const auto icon = tray_icon();
    EXPECT_TRUE(eventually([&] { return icon && !open_menu_window(*icon); }, 10s)) << "the menu stayed open";
  }
  // Opens the menu and chooses `entry` with the keyboard.
  void choose(Entry entry) {
    open_menu();
    press(std::vector<std::string>(static_cast<std::size_t>(entry), "Down"));
    press({"Return"});
  }

  TempDir scratch_;
  const DesktopUser* user_ = nullptr;
  std::filesystem::path launcher_;
  std::uint16_t guard_port_ = unused_loopback_port();
  std::optional<PanelDevProcess> panel_;
  std::optional<XSession> x_;
  std::optional<NotificationServer> notifier_;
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
  EXPECT_EQ(text_of(tools() / "alerts"), "");
}

TEST_F(DesktopSession, TrayMenuChecksTheServerSwitchesStartAtLoginOnAndQuits) {
  auto launcher = start_launcher();
  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  const auto browser = browser_of(*launcher);
  ASSERT_TRUE(browser) << "no app-mode browser child";

  choose(Entry::check_server);
  EXPECT_TRUE(eventually([&] { return shown({"Ketrona", "Ketrona", "Server is online."}); }, 30s)) << context();

  // The check mark: the pictures of the menu before and after differ in the indicator column (left of
  // the texts), and only on the row of "Start at login", found by highlighting that entry.
  const WindowGeometry menu = open_menu();
  const RgbaImage off = settled_picture(menu);
  press(std::vector<std::string>(static_cast<std::size_t>(Entry::start_at_login), "Down"));
  const int middle = menu.width / 2;
  std::vector<int> row;
  ASSERT_TRUE(
      eventually([&] { return !(row = rows_differing(off, x_->screenshot(), menu, middle, middle + 1)).empty(); }, 10s))
      << "no entry was highlighted";
  press({"Return"});
  const auto autostart = home() / ".config/autostart/com.ketrona.launcher.desktop";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(autostart); }, 15s)) << context();
  EXPECT_TRUE(eventually([&] { return logged("[INFO] Login item added.") == 1; }, 15s)) << context();
  ASSERT_EQ(open_menu().y, menu.y);
  const RgbaImage on = settled_picture(menu);
  close_menu();
  const auto mark = rows_differing(off, on, menu, 0, 24);
  ASSERT_FALSE(mark.empty()) << "no check mark appeared";
  EXPECT_GE(mark.front(), row.front());
  EXPECT_LE(mark.back(), row.back());

  choose(Entry::quit);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(eventually([&] { return !running(*browser); }, 15s)) << "the app window outlived the launcher";
  ASSERT_FALSE(log_lines().empty());
  EXPECT_EQ(log_lines().back(), "[INFO] Launcher exiting.");
}

TEST_F(DesktopSession, MaintenanceShowsItsPageAndEndsOnceThatWindowIsClosed) {
  panel_->admin({"maintenance", "--active", "true"});
  auto launcher = start_launcher();
  const auto window = x_->wait_for_window("--name", "^Ketrona.*Maintenance$", 60s);
  ASSERT_TRUE(window) << context();
  EXPECT_FALSE(panel_->events("maintenance-page").empty());
  EXPECT_FALSE(launcher->wait_for(0ms)) << "it waits on the window";

  // The user closes the window.
  x_->run({"xdotool", "windowfocus", "--sync", *window});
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

  choose(Entry::quit);
  EXPECT_EQ(first->wait_for(30s), 0) << context();
}

TEST_F(DesktopSession, AnOfferedUpdateIsDownloadedDuringStartAndOpenedAtQuit) {
  const auto offered = scratch_.path() / "offered.deb";
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 % 251);
  std::ofstream(offered, std::ios::binary) << bytes;
  panel_->admin({"offer-update", "--version", "2.1.0", "--file", offered.string()});

  auto launcher = start_launcher();
  ASSERT_TRUE(eventually([&] { return logged("[INFO] Update downloaded; will open installer on exit.") == 1; }, 60s))
      << context();
  EXPECT_EQ(logged("[INFO] Update available: " + version() + " -> 2.1.0"), 1);
  const auto image = data_dir() / "KetRona_2.1.0.deb";
  EXPECT_EQ(text_of(image), bytes);

  ASSERT_NO_FATAL_FAILURE(wait_until_signed_in());
  choose(Entry::quit);
  EXPECT_EQ(launcher->wait_for(30s), 0) << context();
  EXPECT_TRUE(eventually([&] { return text_of(tools() / "opened") == image.string() + "\n"; }, 10s))
      << text_of(tools() / "opened");
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"[INFO] Launcher exiting.", "[INFO] Update disk image opened."}));
}

}  // namespace
}  // namespace ketrona::testing
