#include "desktop/virtual_desktop.h"

#include <unistd.h>

#include <QtCore/QLibraryInfo>
#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "core/settings.h"
#include "desktop/status_notifier_hosts.h"
#include "menubar/tray_menu.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"

namespace ketrona::testing {
namespace {

bool has_qt_wayland_plugin() {
  const std::filesystem::path plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
  return std::filesystem::exists(plugins / "platforms/libqwayland-generic.so");
}

}  // namespace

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

std::string name_of(TrayHost host) {
  switch (host) {
    case TrayHost::kTrayer: return "trayer";
    case TrayHost::kXfcePanel: return "xfce4-panel";
    case TrayHost::kWaybar: return "sway + waybar";
    case TrayHost::kNoneOnWayland: return "sway without a tray";
  }
  return "?";
}

std::string VirtualDesktop::missing(TrayHost host) {
  std::vector<std::string> needed = {"dbus-daemon", "dbus-send", "dunst", "dunstctl", "certutil", "notify-send"};
  std::string packages = "dbus dunst libnss3-tools libnotify-bin";
  const bool wayland = host == TrayHost::kWaybar || host == TrayHost::kNoneOnWayland;
  if (wayland) {
    needed.insert(needed.end(), {"sway", "swaymsg", "grim"});
    packages += " sway grim qt6-wayland";
    if (host == TrayHost::kWaybar) {
      needed.emplace_back("waybar");
      packages += " waybar";
    }
  } else {
    const std::string tray = host == TrayHost::kTrayer ? "trayer" : "xfce4-panel";
    needed.insert(needed.end(), {"Xvfb", "xdotool", "import", tray});
    packages += " xvfb xdotool imagemagick " + tray;
  }
  if (::geteuid() == 0) {
    needed.emplace_back("setpriv");
    packages += " util-linux";
  }
  std::string missing = missing_programs(needed);
  if (wayland && !has_qt_wayland_plugin()) {
    missing += std::string(missing.empty() ? "" : " ") + "Qt's Wayland platform plugin";
  }
  if (missing.empty()) return "";
  return missing + " (Debian: " + packages + ")";
}

VirtualDesktop::VirtualDesktop(const std::filesystem::path& dir, const std::filesystem::path& ca_file, TrayHost host,
                               bool host_later, int width, int height, Notifications notifications)
    : dir_(dir), host_(host), user_(DesktopUser::get()) {
  // The desktop user finds its own folders in here.
  std::filesystem::create_directories(dir_);
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec);
  trust_ca_in_home(home(), ca_file);
  std::filesystem::create_directories(home() / "run");
  std::filesystem::permissions(home() / "run", std::filesystem::perms::owner_all);
  user_.hand_over(home());
  std::filesystem::create_directories(programs());
  user_.hand_over(programs());

  if (host_ == TrayHost::kWaybar || host_ == TrayHost::kNoneOnWayland) {
    sway_.emplace(user_, environment(), dir_ / "sway", width, height);
  } else {
    x_.emplace(false, width, height);
  }
  bus_.emplace(user_, environment(), dir_ / "bus", /*starting_services=*/notifications != Notifications::kNoServer);
  if (notifications != Notifications::kNoServer) {
    notifier_.emplace(
        user_, environment(), *bus_, dir_ / "notifications",
        notifications == Notifications::kMako ? NotificationServer::Kind::kMako : NotificationServer::Kind::kDunst);
  }
  if (host_ == TrayHost::kXfcePanel || host_ == TrayHost::kWaybar) {
    probe_.emplace(user_, environment(), runnable(std::string(KETRONA_TEST_BINARY_DIR) + "/tests/tray-probe"));
  }
  if (!host_later) start_tray_host();
}

void VirtualDesktop::start_tray_host() {
  if (host_ == TrayHost::kNoneOnWayland) return;
  if (host_ == TrayHost::kTrayer) {
    x_->start_tray_host();
    return;
  }
  tray_host_ = host_ == TrayHost::kXfcePanel ? start_xfce_panel(user_, environment(), dir_ / "tray-host")
                                             : start_waybar(user_, environment(), dir_ / "tray-host");
  if (!eventually([&] { return probe_->host_registered(); }, 60s)) {
    throw std::runtime_error(name_of(host_) + " did not register as a StatusNotifierItem host (see " +
                             (dir_ / "tray-host").string() + ")");
  }
}

std::map<std::string, std::string> VirtualDesktop::environment() const {
  std::map<std::string, std::string> env = {{"HOME", home().string()},
                                            {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                            {"LANG", "C.UTF-8"},
                                            // No accessibility bus: nothing here reads it.
                                            {"NO_AT_BRIDGE", "1"},
                                            {"XDG_RUNTIME_DIR", (home() / "run").string()},
                                            {"TMPDIR", (home() / "run").string()}};
  if (x_) env["DISPLAY"] = x().display();
  if (host_ == TrayHost::kXfcePanel) env["QT_QPA_PLATFORM"] = "xcb";
  if (sway_) {
    env["WAYLAND_DISPLAY"] = sway_->display();
    env["XDG_SESSION_TYPE"] = "wayland";
    env["QT_QPA_PLATFORM"] = "wayland";
  }
  if (bus_) env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  return env;
}

const XSession& VirtualDesktop::x() const {
  if (!x_) throw std::logic_error("a Wayland desktop has no X display");
  return *x_;
}

std::string VirtualDesktop::display() const { return x_ ? x().display() : sway_->display(); }

const StatusNotifierProbe& VirtualDesktop::status_notifier() const {
  if (!probe_) throw std::logic_error(name_of(host_) + " has no StatusNotifierItem host");
  return *probe_;
}

std::string VirtualDesktop::wait_for_tray_item(std::chrono::milliseconds limit) const {
  std::vector<std::string> items;
  eventually([&] { return !(items = status_notifier().items()).empty(); }, limit);
  if (items.size() != 1) {
    throw std::runtime_error(std::to_string(items.size()) + " items registered with the StatusNotifierItem watcher");
  }
  return items.front();
}

bool VirtualDesktop::wait_for_window(const std::string& title, std::chrono::milliseconds limit) const {
  if (x_) return x().wait_for_window("--name", title, limit).has_value();
  const std::regex pattern(title);
  return eventually(
      [&] {
        const auto titles = sway_->window_titles();
        return std::any_of(titles.begin(), titles.end(),
                           [&](const std::string& t) { return std::regex_search(t, pattern); });
      },
      limit);
}

void VirtualDesktop::stand_in_tools() const {
  const auto tools = programs();
  for (const char* opener : {"xdg-open", "x-www-browser", "sensible-browser"}) {
    write_script((tools / opener).string(), "printf '%s\\n' \"$*\" >>'" + (tools / "opened").string() + "'");
  }
  for (const char* dialog : {"zenity", "kdialog"}) {
    write_script((tools / dialog).string(), "printf '%s\\n' \"$*\" >>'" + (tools / "alerts").string() + "'");
  }
  write_script((tools / "notify-send").string(), "exec '" + installed("notify-send") + "' \"$@\"");
  user_.hand_over(tools);
}

std::filesystem::path VirtualDesktop::runnable(const std::filesystem::path& program) const {
  if (!user_.is_other_user()) return program;
  auto copy = programs() / program.filename();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  user_.hand_over(copy);
  return copy;
}

std::vector<std::string> VirtualDesktop::launcher_command(const std::filesystem::path& launcher,
                                                          const PanelDevProcess& panel, std::uint16_t guard_port,
                                                          const std::vector<std::string>& more) const {
  std::vector<std::string> command{launcher.string(),
                                   "--profile",
                                   "linux",
                                   "--server",
                                   panel.url(),
                                   "--port",
                                   std::to_string(guard_port),
                                   "--ca",
                                   panel.ca_file().string(),
                                   "--hwid",
                                   "ABCDEFGHIJKLMNOP",
                                   "--tools",
                                   programs().string()};
  command.insert(command.end(), more.begin(), more.end());
  return command;
}

std::unique_ptr<TestProcess> VirtualDesktop::start(const std::vector<std::string>& command,
                                                   const std::string& output) const {
  return std::make_unique<TestProcess>(user_.command(environment(), command), EnvChanges{}, dir_ / output);
}

const NotificationServer& VirtualDesktop::notification_server() const {
  if (!notifier_) throw std::logic_error("this desktop has no notification server");
  return *notifier_;
}

std::vector<ShownNotification> VirtualDesktop::shown_notifications() const {
  std::vector<ShownNotification> texts;
  for (auto& n : notification_server().shown()) texts.push_back(std::move(n.texts));
  return texts;
}

bool VirtualDesktop::shown(const ShownNotification& notification) const {
  const auto all = shown_notifications();
  return std::find(all.begin(), all.end(), notification) != all.end();
}

std::vector<std::string> VirtualDesktop::close_notifications_and_read() const {
  return notification_server().close_all_and_read();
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
  for (const auto& id : x().visible_windows("--class", "^Ketrona$")) {
    if (const auto g = x().geometry(id); g.width > 0 && g.width <= 64) return g;
  }
  return std::nullopt;
}

std::optional<WindowGeometry> VirtualDesktop::open_menu_window(const WindowGeometry& icon) const {
  for (const auto& id : x().visible_windows("--class", "^Ketrona$")) {
    if (const auto g = x().geometry(id); g.height > 5 * icon.height) return g;
  }
  return std::nullopt;
}

WindowGeometry VirtualDesktop::open_menu() const {
  std::optional<WindowGeometry> icon, menu;
  if (!eventually([&] { return (icon = tray_icon()).has_value(); }, 15s)) throw std::runtime_error("no tray icon");
  x().run({"xdotool", "mousemove", std::to_string(icon->x + icon->width / 2),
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
  x().run(argv);
}

bool VirtualDesktop::close_menu() const {
  press({"Escape"});
  const auto icon = tray_icon();
  return eventually([&] { return icon && !open_menu_window(*icon); }, 10s);
}

void VirtualDesktop::choose(const std::string& label) const {
  if (probe_) {
    const auto entry = exported_entry(label);
    if (!entry) throw std::runtime_error("the exported menu has no entry " + label);
    probe_->choose(wait_for_tray_item(15s), entry->id, 0s);
    return;
  }
  open_menu();
  press(std::vector<std::string>(downs_to(label), "Down"));
  press({"Return"});
}

std::optional<ExportedMenuEntry> VirtualDesktop::exported_entry(const std::string& label) const {
  for (const auto& entry : status_notifier().item(wait_for_tray_item(15s)).menu) {
    if (entry.type != "separator" && entry.label == label) return entry;
  }
  return std::nullopt;
}

std::size_t VirtualDesktop::downs_to(const std::string& label) {
  TestLauncher launcher;
  const MenuDescription menu = tray_menu(launcher.ctx, {});
  const auto lines_offline = build_menu(menu);
  launcher.state.server_online = true;
  const auto lines_online = build_menu(menu);
  std::size_t downs = 0;
  for (std::size_t i = 0; i < lines_offline.size(); ++i) {
    if (lines_offline[i].separator) continue;
    ++downs;
    if (lines_offline[i].text == label || lines_online[i].text == label) return downs;
  }
  throw std::runtime_error("the tray menu has no entry " + label);
}

RgbaImage VirtualDesktop::settled_picture(const WindowGeometry& area) const {
  RgbaImage last = x().screenshot();
  eventually(
      [&] {
        RgbaImage next = x().screenshot();
        const bool same = rows_differing(last, next, area, 0, area.width).empty();
        last = std::move(next);
        return same;
      },
      5s);
  return last;
}

RgbaImage VirtualDesktop::screenshot() const {
  if (x_) return x_->screenshot();
  const auto file = dir_ / "screen.png";
  save_screenshot(file);
  auto image = read_png_file(file);
  if (!image) throw std::runtime_error("the screenshot could not be read");
  return std::move(*image);
}

void VirtualDesktop::save_screenshot(const std::filesystem::path& file) const {
  if (sway_) {
    std::ofstream(file, std::ios::binary) << sway_->screenshot_png();
    return;
  }
  const auto shot = x().run({"import", "-window", "root", file.string()});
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
