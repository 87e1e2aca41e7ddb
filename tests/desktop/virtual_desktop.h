#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/notification_server.h"
#include "desktop/panel_dev_process.h"
#include "desktop/session_bus.h"
#include "desktop/status_notifier_probe.h"
#include "desktop/sway_session.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// Debian's Chromium: the app window's browser on the virtual desktops.
inline constexpr const char* kChromium = "/usr/bin/chromium";

// Where the launcher's item is shown.
enum class TrayHost {
  kTrayer,         // X: trayer, an XEmbed tray
  kXfcePanel,      // X: xfce4-panel's status tray, a StatusNotifierItem host (the launcher on Qt's xcb)
  kWaybar,         // Wayland: sway on its headless backend with waybar's tray module, a StatusNotifierItem
                   // host (the launcher on Qt's wayland)
  kNoneOnWayland,  // Wayland: sway alone, no tray host at all, as a plain GNOME session
};

// "trayer", "xfce4-panel", "sway + waybar" or "sway without a tray".
std::string name_of(TrayHost host);

// What shows the desktop's notifications.
enum class Notifications {
  kDunst,     // dunst on the session bus
  kMako,      // mako on the session bus (Wayland only)
  kNoServer,  // none on the bus, and none that the bus could start
};

// Makes `home` a home whose Chromium trusts the CA in `ca_file` (its NSS database), as the user of
// that home would after importing the certificate.
void trust_ca_in_home(const std::filesystem::path& home, const std::filesystem::path& ca_file);

// A desktop as a user of the launcher has one, made of Debian's programs: a display (Xvfb, or a
// headless sway) with a tray host, a session bus with a notification server (dunst, unless asked for
// none), and a home of the
// desktop user's in which Chromium trusts the local panel service. The end-to-end tests and `./dev run`
// work on it alike; everything it starts is ended with it.
class VirtualDesktop {
 public:
  // The programs it needs with this tray host that are not installed, with the Debian packages that
  // bring them; "" when nothing is missing.
  static std::string missing(TrayHost host = TrayHost::kTrayer);

  // dir: an empty directory that holds everything of this desktop; ca_file: the CA its browser trusts.
  // The tray host starts with it, or, with `host_later`, at start_tray_host(), as a panel that starts
  // after the launcher at login. Throws std::runtime_error when a part of it does not come up.
  VirtualDesktop(const std::filesystem::path& dir, const std::filesystem::path& ca_file,
                 TrayHost host = TrayHost::kTrayer, bool host_later = false, int width = 1280, int height = 800,
                 Notifications notifications = Notifications::kDunst);

  // Starts the tray host and returns once it has registered (or taken the XEmbed tray). Throws
  // std::runtime_error when it does not come up.
  void start_tray_host();

  [[nodiscard]] const DesktopUser& user() const { return user_; }
  [[nodiscard]] std::filesystem::path home() const { return dir_ / "home"; }
  // The launcher's data directory in that home.
  [[nodiscard]] std::filesystem::path data_dir() const { return home() / ".local/share/Ketrona"; }
  // A folder of the desktop user's for the programs it runs.
  [[nodiscard]] std::filesystem::path programs() const { return dir_ / "programs"; }
  // What a program of this desktop sees: its home, display, runtime folder and session bus.
  [[nodiscard]] std::map<std::string, std::string> environment() const;

  // Stand-ins in programs() for the tools a launcher pointed there runs: the openers (xdg-open,
  // x-www-browser, sensible-browser) write their arguments to programs()/opened, the dialogs (zenity,
  // kdialog) theirs to programs()/alerts, so that no installer or dialog ever runs; notify-send is the
  // real one.
  void stand_in_tools() const;
  // A copy of `program` in programs() when the desktop user may not reach the build tree, else the
  // program itself.
  [[nodiscard]] std::filesystem::path runnable(const std::filesystem::path& program) const;
  // The command that runs launcher-under-test (`launcher`, made runnable()) against `panel`: its guard on
  // `guard_port`, the device identifier ABCDEFGHIJKLMNOP, the tools in programs(), then `more`.
  [[nodiscard]] std::vector<std::string> launcher_command(const std::filesystem::path& launcher,
                                                          const PanelDevProcess& panel, std::uint16_t guard_port,
                                                          const std::vector<std::string>& more = {}) const;
  // Starts `command` as the desktop user with this desktop's environment; its output goes to
  // dir/`output`.
  [[nodiscard]] std::unique_ptr<TestProcess> start(const std::vector<std::string>& command,
                                                   const std::string& output) const;

  [[nodiscard]] TrayHost tray_host() const { return host_; }
  // The X display; throws std::logic_error on a Wayland desktop.
  [[nodiscard]] const XSession& x() const;
  // How its programs name the display: ":N", or "wayland-N".
  [[nodiscard]] std::string display() const;
  // What the notification server has shown, in the order it came (mako: what is on screen).
  [[nodiscard]] std::vector<ShownNotification> shown_notifications() const;
  // Whether the notification server has shown `notification`.
  [[nodiscard]] bool shown(const ShownNotification& notification) const;
  // Closes the notifications on screen and tells what each one closed so far showed: its title, a line
  // feed and its body, as the user read them.
  [[nodiscard]] std::vector<std::string> close_notifications_and_read() const;

  // The launcher's log in that home, read with the build's key, each entry without its time stamp.
  [[nodiscard]] std::vector<std::string> log_lines() const;
  [[nodiscard]] long logged(const std::string& line) const;

  // With a StatusNotifierItem host: the host's view of the tray through its session bus, and the one
  // item registered there within `limit` (throws std::runtime_error when there is none).
  [[nodiscard]] const StatusNotifierProbe& status_notifier() const;
  // Throws std::logic_error on a desktop without one.
  [[nodiscard]] const NotificationServer& notification_server() const;
  [[nodiscard]] std::string wait_for_tray_item(std::chrono::milliseconds limit) const;

  // Whether a window whose title matches the regular expression shows within `limit`.
  [[nodiscard]] bool wait_for_window(const std::string& title, std::chrono::milliseconds limit) const;

  // On the XEmbed tray, trayer: the tray icon, the small window of the launcher's application class.
  [[nodiscard]] std::optional<WindowGeometry> tray_icon() const;
  [[nodiscard]] std::optional<WindowGeometry> open_menu_window(const WindowGeometry& icon) const;
  // Opens the tray menu with a click on the icon, as a user does, and returns where it is. Throws
  // std::runtime_error when there is no icon or no menu opens.
  WindowGeometry open_menu() const;
  void press(const std::vector<std::string>& keys) const;
  // Escape; true once the menu has closed.
  bool close_menu() const;
  // Chooses the entry `label` in the tray menu: on trayer with a click on the icon and the keyboard, on
  // a StatusNotifierItem host through the exported menu, as the host does when the user clicks it.
  void choose(const std::string& label) const;
  // With a StatusNotifierItem host: the entry `label` of the launcher's exported menu, if it has one.
  [[nodiscard]] std::optional<ExportedMenuEntry> exported_entry(const std::string& label) const;
  // How many presses of Down reach the entry `label` in a tray menu just opened (the keyboard skips
  // separators), found in the launcher's own menu; its status line under either of its texts.
  [[nodiscard]] static std::size_t downs_to(const std::string& label);
  // The screen once `area` has stopped changing (a menu just shown may still be drawing).
  [[nodiscard]] RgbaImage settled_picture(const WindowGeometry& area) const;
  // The whole screen, as an image or as a PNG file (ImageMagick's import on X, grim on sway).
  [[nodiscard]] RgbaImage screenshot() const;
  void save_screenshot(const std::filesystem::path& file) const;

 private:
  std::filesystem::path dir_;
  TrayHost host_;
  const DesktopUser& user_;
  std::optional<XSession> x_;
  std::optional<SwaySession> sway_;
  std::optional<SessionBus> bus_;
  std::optional<NotificationServer> notifier_;
  std::optional<StatusNotifierProbe> probe_;
  std::unique_ptr<TestProcess> tray_host_;  // a StatusNotifierItem host; trayer belongs to the X session
};

// The rows of `area` in which the two pictures differ within the columns [from, to) of the area.
std::vector<int> rows_differing(const RgbaImage& a, const RgbaImage& b, const WindowGeometry& area, int from, int to);

}  // namespace ketrona::testing
