// ketrona-demo: the launcher of this build against the local panel service, the way a user meets it:
// the tray icon, the signed-in panel in a Chromium app window, the welcome notification, Quit from the
// tray menu. Then it tells what happened: the service's side from `panel-dev report`, the desktop's
// and the launcher's from what it saw itself and from the launcher's log; last, ketrona-doctor's
// account of the same session.
//
// On a desktop of your own (DISPLAY or WAYLAND_DISPLAY set, not root) the launcher runs on it with the
// home BUILD/demo-home, and you choose Quit yourself. Otherwise, or with --virtual, it runs on the
// virtual desktop of the end-to-end tests (Xvfb, trayer, dunst), as their desktop user under root;
// the demo chooses Quit in the tray menu and leaves BUILD/demo/screenshot.png. With --wayland that
// desktop is a headless sway with waybar's tray (a StatusNotifierItem host), and the screenshot is
// BUILD/demo/screenshot-wayland.png.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "desktop/panel_dev_process.h"
#include "desktop/process_tree.h"
#include "desktop/virtual_desktop.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

constexpr auto kWait = 45s;
const std::string kBuild = KETRONA_TEST_BINARY_DIR;
const ShownNotification kWelcome{"Ketrona", "Welcome to Ketrona",
                                 "The local panel service says hello. This notification came through the poller."};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void on_signal(int) { interrupted = 1; }

struct Interrupted : std::runtime_error {
  Interrupted() : std::runtime_error("interrupted") {}
};

// Polls `done` until it holds or `limit` has passed; a signal ends the demo (its processes with it).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const bool held = eventually([&] { return interrupted != 0 || done(); }, limit);
  if (interrupted != 0) throw Interrupted();
  return held;
}

void say(const std::string& text) { std::cout << "\033[1m==> " << text << "\033[0m" << '\n' << std::flush; }

// One line of the account, and whether all went well so far.
class Account {
 public:
  void fact(bool good, const std::string& text) {
    std::cout << (good ? "  + " : "  - ") << text << '\n';
    all_good_ = all_good_ && good;
  }
  void note(const std::string& text) { std::cout << "  = " << text << '\n'; }
  void mark_bad() { all_good_ = false; }
  [[nodiscard]] bool all_good() const { return all_good_; }

 private:
  bool all_good_ = true;
};

// The port of the service address this build's launcher uses: the local panel service must be there.
int service_port() {
  static const std::regex local(R"(https://127\.0\.0\.1:(\d+))");
  std::smatch match;
  const std::string url(build::kServerUrl);
  if (!std::regex_match(url, match, local)) {
    throw std::runtime_error("this build's launcher talks to " + url + ", not to a local panel service");
  }
  return std::stoi(match[1].str());
}

// Where the local panel service keeps its CA: the one this build's launcher trusts.
std::filesystem::path service_state_dir() {
  std::filesystem::path state_dir = std::filesystem::path(build::kExtraCaFile).parent_path();
  if (state_dir.empty()) throw std::runtime_error("this build trusts no local CA (KETRONA_EXTRA_CA_FILE is empty)");
  return state_dir;
}

// The launcher's entries of this run: its log keeps those of earlier runs in the same home.
std::vector<std::string> lines_after(const std::vector<std::string>& lines, std::size_t before) {
  return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())), lines.end()};
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void tell_update(const std::vector<std::string>& log, Account& account) {
  const auto offered = std::find_if(
      log.rbegin(), log.rend(), [](const std::string& line) { return line.starts_with("[INFO] Update available"); });
  if (offered == log.rend()) {
    account.note("no update offered (panel-dev offer-update --version V --file F offers one)");
  } else if (contains(log, "[INFO] Update downloaded; will open installer on exit.")) {
    account.fact(true, offered->substr(7) + "; downloaded, to be opened at Quit");
  } else if (contains(log, "[WARN] Update check failed (continuing).")) {
    account.fact(false, offered->substr(7) + ", but the download failed");
  } else {
    account.note(offered->substr(7) + "; still downloading");
  }
}

void tell_ending(std::optional<int> status, const std::vector<std::string>& log, std::optional<pid_t> browser,
                 Account& account) {
  if (!status) {
    account.fact(false, "the launcher did not end after Quit");
  } else if (*status == 0 && !log.empty() && log.back().starts_with("[INFO] Launcher exiting.")) {
    account.fact(true, "Quit: the launcher logged \"Launcher exiting.\" and ended with status 0");
  } else if (*status == 0 && contains(log, "[INFO] Launcher exiting.")) {
    account.fact(true, "Quit: the launcher logged \"Launcher exiting.\", handed over its update and ended with 0");
  } else {
    account.fact(false, "the launcher ended with status " + std::to_string(*status));
  }
  if (browser) {
    const bool closed = wait_until([&] { return !running(*browser); }, 10s);
    account.fact(closed, "its app window (Chromium, pid " + std::to_string(*browser) +
                             (closed ? ") was closed with it" : ") is still open"));
  }
  if (contains(log, "[INFO] Update disk image opened.")) account.fact(true, "the downloaded update was handed over");
}

// ketrona-doctor's account of the same session, as the user would ask for it there once the launcher
// has ended: the lines that tell what to do, should the demo have gone wrong.
void tell_doctor(const std::vector<std::string>& command, const EnvChanges& env) {
  say("ketrona-doctor: what the launcher meets on this computer");
  const ProcessResult doctor = run_program(command, env, 120s);
  std::cout << doctor.out << doctor.err;
  if (doctor.timed_out) std::cout << "  (ketrona-doctor did not end within 120 s)\n";
}

// The launcher's app-mode browser: the child started with --app=.
std::optional<pid_t> browser_of(pid_t launcher) {
  for (const pid_t child : children_of(launcher)) {
    for (const auto& argument : arguments_of(child)) {
      if (argument.find("--app=") != std::string::npos) return child;
    }
  }
  return std::nullopt;
}

void queue_welcome(const PanelDevProcess& panel) {
  panel.admin({"notify", "--title", kWelcome.title, "--body", kWelcome.body});
  say("queued a welcome notification for every device");
}

std::string described(const VirtualDesktop& desktop) {
  if (desktop.tray_host() == TrayHost::kWaybar) {
    return "virtual Wayland desktop " + desktop.display() +
           ": sway (headless) 1280x800, waybar's tray, dunst on a private session bus";
  }
  return "virtual desktop " + desktop.display() + ": Xvfb 1280x800, " + name_of(desktop.tray_host()) +
         ", dunst on a private session bus";
}

int on_virtual_desktop(const PanelDevProcess& panel, TrayHost host) {
  if (const auto missing = VirtualDesktop::missing(host); !missing.empty()) {
    throw std::runtime_error("no desktop here and not installed: " + missing);
  }
  const std::filesystem::path out = kBuild + "/demo";
  const std::filesystem::path screenshot =
      out / (host == TrayHost::kWaybar ? "screenshot-wayland.png" : "screenshot.png");
  std::filesystem::create_directories(out);
  std::filesystem::remove(screenshot);
  const TempDir scratch;  // the desktop user's home lies in here, reachable whatever the build tree allows
  const VirtualDesktop desktop(scratch.path() / "desktop", panel.ca_file(), host);
  const auto can_read = desktop.user().command({}, {installed("test"), "-r", panel.ca_file().string()});
  if (run_program(can_read, {}, 10s).exit_code != 0) {
    throw std::runtime_error("the desktop user cannot read " + panel.ca_file().string() +
                             ", the CA its launcher trusts: give others search access to the build's folders");
  }
  say(described(desktop));

  const std::size_t events_before = panel.events().size();
  queue_welcome(panel);
  say("starting the launcher" + std::string(desktop.user().is_other_user() ? " as the desktop user" : ""));
  const auto launcher = desktop.start({desktop.runnable(kBuild + "/src/ketrona-launcher").string()}, "launcher.out");
  const auto launcher_ended = [&] { return launcher->wait_for(0ms).has_value(); };
  std::optional<pid_t> browser;
  wait_until(
      [&] {
        if (!browser) browser = browser_of(launcher->pid());
        return launcher_ended() || (panel.report(events_before).second && desktop.shown(kWelcome));
      },
      kWait);
  if (!launcher_ended()) {
    // The page is drawn a moment after it has been served.
    const bool signed_in = desktop.wait_for_window("Signed in", kWait);
    std::this_thread::sleep_for(1s);
    desktop.save_screenshot(screenshot);
    if (!signed_in) say("no signed-in window showed; the screenshot shows the desktop as it was");
  }

  Account account;
  say("what happened");
  const auto [report, complete] = panel.report(events_before);
  std::cout << report;
  if (!complete) account.mark_bad();
  account.fact(desktop.shown(kWelcome), "the welcome notification shown by the desktop's notification server");
  tell_update(desktop.log_lines(), account);

  std::optional<int> status = launcher->wait_for(0ms);
  if (!status) {
    say("choosing Quit in the tray menu");
    desktop.choose("Quit");
    wait_until(launcher_ended, kWait);
    status = launcher->wait_for(0ms);
  }
  tell_ending(status, desktop.log_lines(), browser, account);
  if (std::filesystem::exists(screenshot)) {
    std::cout << "  screenshot of the virtual desktop: " << screenshot.string() << '\n';
  }
  tell_doctor(
      desktop.user().command(desktop.environment(), {desktop.runnable(kBuild + "/src/ketrona-doctor").string()}), {});
  return account.all_good() ? 0 : 1;
}

int on_own_desktop(const PanelDevProcess& panel) {
  const std::filesystem::path home = kBuild + "/demo-home";
  trust_ca_in_home(home, panel.ca_file());
  UserEnvironment env;
  env.home = home;
  const auto log_file = host_profile().data_dirs(env).front() / kLogFileName;
  const auto log_lines = [&] {
    std::vector<std::string> lines;
    for (auto& entry : read_log_entries(log_file, parse_log_key(build::kLogKeyHex))) lines.push_back(entry.substr(22));
    return lines;
  };
  const std::size_t log_before = log_lines().size();
  const std::size_t events_before = panel.events().size();
  queue_welcome(panel);

  say("starting the launcher on your desktop (its home: " + home.string() + ")");
  TestProcess launcher({kBuild + "/src/ketrona-launcher"},
                       {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}},
                       kBuild + "/demo-launcher.out");
  std::optional<pid_t> browser;
  wait_until(
      [&] {
        if (!browser) browser = browser_of(launcher.pid());
        return launcher.wait_for(0ms).has_value() || panel.report(events_before).second;
      },
      kWait);

  Account account;
  say("what happened");
  const auto [report, complete] = panel.report(events_before);
  std::cout << report;
  if (!complete) account.mark_bad();
  tell_update(lines_after(log_lines(), log_before), account);

  say("the launcher is running; choose Quit in its tray menu (or press Ctrl-C) to end the demo");
  wait_until([&] { return launcher.wait_for(0ms).has_value(); }, std::chrono::hours(24 * 365));
  tell_ending(launcher.wait_for(0ms), lines_after(log_lines(), log_before), browser, account);
  tell_doctor({kBuild + "/src/ketrona-doctor"},
              {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}});
  return account.all_good() ? 0 : 1;
}

}  // namespace
}  // namespace ketrona::testing

int main(int argc, char** argv) {
  using namespace ketrona::testing;
  const bool wayland = argc == 2 && std::strcmp(argv[1], "--wayland") == 0;
  const bool forced_virtual = wayland || (argc == 2 && std::strcmp(argv[1], "--virtual") == 0);
  if (argc > 2 || (argc == 2 && !forced_virtual)) {
    std::cerr << "usage: ketrona-demo [--virtual | --wayland]\n";
    return 64;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, on_signal);
  const bool own_desktop = !forced_virtual && ::geteuid() != 0 &&
                           (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr);
  try {
    const PanelDevProcess panel(service_state_dir(), service_port(), true);
    say(panel.started_here() ? "started the local panel service on " + panel.url()
                             : "using the panel service that already answers on " + panel.url());
    if (own_desktop) return on_own_desktop(panel);
    return on_virtual_desktop(panel, wayland ? TrayHost::kWaybar : TrayHost::kTrayer);
  } catch (const Interrupted&) {
    std::cerr << "ketrona-demo: interrupted; what it started has been ended\n";
    return 130;
  } catch (const std::exception& e) {
    std::cerr << "ketrona-demo: " << e.what() << '\n';
    return 1;
  }
}
