#include "desktop/virtual_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "core/settings.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {

void trust_ca_in_home(const std::filesystem::path& home, const std::filesystem::path& ca_file) {
  const auto nss = home / ".pki/nssdb";
  std::filesystem::create_directories(nss);
  const std::string db = "sql:" + nss.string();
  const std::string certutil = installed("certutil");
  if (!std::filesystem::exists(nss / "cert9.db") &&
      run_program({certutil, "-d", db, "-N", "--empty-password"}, {}, 30s).exit_code != 0) {
    throw std::runtime_error("certutil could not make the browser's certificate database in " + nss.string());
  }
  // Replaced, so that a CA made again since the last run is the one trusted.
  run_program({certutil, "-d", db, "-D", "-n", "panel-dev"}, {}, 30s);
  if (run_program({certutil, "-d", db, "-A", "-t", "C,,", "-n", "panel-dev", "-i", ca_file.string()}, {}, 30s)
          .exit_code != 0) {
    throw std::runtime_error("certutil could not trust " + ca_file.string());
  }
}

std::string VirtualDesktop::missing() {
  std::vector<std::string> needed = {"Xvfb",      "trayer", "xdotool",  "import",     "dbus-daemon",
                                     "dbus-send", "dunst",  "certutil", "notify-send"};
  if (::geteuid() == 0) needed.push_back("setpriv");
  const std::string missing = missing_programs(needed);
  if (missing.empty()) return "";
  return missing + " (Debian: xvfb trayer xdotool imagemagick dbus dunst libnss3-tools libnotify-bin util-linux)";
}

VirtualDesktop::VirtualDesktop(const std::filesystem::path& dir, const std::filesystem::path& ca_file, int width,
                               int height)
    : dir_(dir), user_(DesktopUser::get()) {
  // The desktop user finds its own folders in here.
  std::filesystem::create_directories(dir_);
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
  x_.emplace(true, width, height);
  trust_ca_in_home(home(), ca_file);
  std::filesystem::create_directories(home() / "run");
  std::filesystem::permissions(home() / "run", std::filesystem::perms::owner_all);
  user_.hand_over(home());
  std::filesystem::create_directories(programs());
  user_.hand_over(programs());
  notifier_.emplace(user_, environment(), dir_ / "notifications");
}

std::map<std::string, std::string> VirtualDesktop::environment() const {
  std::map<std::string, std::string> env = {{"HOME", home().string()},
                                            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                            {"LANG", "C.UTF-8"},
                                            {"DISPLAY", x_->display()},
                                            {"XDG_RUNTIME_DIR", (home() / "run").string()},
                                            {"TMPDIR", (home() / "run").string()}};
  if (notifier_) env["DBUS_SESSION_BUS_ADDRESS"] = notifier_->bus_address();
  return env;
}

std::filesystem::path VirtualDesktop::runnable(const std::filesystem::path& program) const {
  if (!user_.is_other_user()) return program;
  auto copy = programs() / program.filename();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  user_.hand_over(copy);
  return copy;
}

std::unique_ptr<TestProcess> VirtualDesktop::start(const std::vector<std::string>& command,
                                                   const std::string& output) const {
  return std::make_unique<TestProcess>(user_.command(environment(), command), EnvChanges{}, dir_ / output);
}

bool VirtualDesktop::shown(const ShownNotification& notification) const {
  const auto all = notifier_->shown();
  return std::find(all.begin(), all.end(), notification) != all.end();
}

std::vector<std::string> VirtualDesktop::close_notifications_and_read() const {
  return notifier_->close_all_and_read();
}

std::vector<std::string> VirtualDesktop::log_lines() const {
  std::vector<std::string> lines;
  for (const auto& entry : read_log_entries(data_dir() / kLogFileName, parse_log_key(build::kLogKeyHex))) {
    lines.push_back(entry.substr(22));
  }
  return lines;
}

long VirtualDesktop::logged(const std::string& line) const {
  const auto lines = log_lines();
  return std::count(lines.begin(), lines.end(), line);
}

std::optional<WindowGeometry> VirtualDesktop::tray_icon() const {
  for (const auto& id : x_->visible_windows("--class", "^Ketrona$")) {
    if (const auto g = x_->geometry(id); g.width > 0 && g.width <= 64) return g;
  }
  return std::nullopt;
}

std::optional<WindowGeometry> VirtualDesktop::open_menu_window(const WindowGeometry& icon) const {
  for (const auto& id : x_->visible_windows("--class", "^Ketrona$")) {
    if (const auto g = x_->geometry(id); g.height > 5 * icon.height) return g;
  }
  return std::nullopt;
}

WindowGeometry VirtualDesktop::open_menu() const {
  std::optional<WindowGeometry> icon, menu;
  if (!eventually([&] { return (icon = tray_icon()).has_value(); }, 15s)) throw std::runtime_error("no tray icon");
  x_->run({"xdotool", "mousemove", std::to_string(icon->x + icon->width / 2),
           std::to_string(icon->y + icon->height / 2), "click", "1"});
  if (!eventually([&] { return (menu = open_menu_window(*icon)).has_value(); }, 15s)) {
    throw std::runtime_error("no menu opened");
  }
  // The menu takes the keyboard once it has been mapped.
  std::this_thread::sleep_for(300ms);
  return *menu;
}

void VirtualDesktop::press(const std::vector<std::string>& keys) const {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "50"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  x_->run(argv);
}

bool VirtualDesktop::close_menu() const {
  press({"Escape"});
  const auto icon = tray_icon();
  return eventually([&] { return icon && !open_menu_window(*icon); }, 10s);
}

void VirtualDesktop::choose(TrayEntry entry) const {
  open_menu();
  press(std::vector<std::string>(static_cast<std::size_t>(entry), "Down"));
  press({"Return"});
}

RgbaImage VirtualDesktop::settled_picture(const WindowGeometry& area) const {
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

void VirtualDesktop::save_screenshot(const std::filesystem::path& file) const {
  const auto shot = x_->run({"import", "-window", "root", file.string()});
  if (shot.exit_code != 0) throw std::runtime_error("import failed: " + shot.err);
}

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

}  // namespace ketrona::testing
