#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/session_bus.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// The launcher's desktop entry and the icon it names, as its package installs them
// (share/applications/com.ketrona.launcher.desktop, share/icons/hicolor/128x128/apps/com.ketrona.launcher.png).
inline constexpr const char* kLauncherIconName = "com.ketrona.launcher";

// A notification as the notification server received it: dunst hands its script hook the texts as
// they came, before it reads the body as markup.
struct ShownNotification {
  std::string app, title, body;
  bool operator==(const ShownNotification&) const = default;
};

// Besides its texts, what the server made of a notification: the icon file it found for it and the
// desktop entry it was told of (each empty: none, or a server that does not tell).
struct ShownWith {
  ShownNotification texts;
  std::string icon{}, desktop_entry{};
};

// The notification server on a desktop's session bus, run as the desktop user on its display, with
// the launcher's icon installed where it looks for icons by name. Notifications stay on screen until
// closed, so that a slow machine does not see one go before it is clicked.
// - dunst (X or Wayland), set up as Debian's own dunstrc sets it (bodies read as markup); its script
//   hook writes down every notification it shows, with the icon file it found and the desktop entry.
// - mako (Wayland), which tells what is on screen (`makoctl list`), neither icon file nor desktop
//   entry. It takes a burst of notifications, on which dunst 1.9 on Wayland may crash (it draws again
//   before the compositor has handed its buffers back).
class NotificationServer {
 public:
  enum class Kind { kDunst, kMako };

  // `env`: the desktop user's environment (HOME, DISPLAY or WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the bus
  // address); `dir`: a directory of that user's for the server's files. Throws std::runtime_error, with
  // what the bus and the server printed, when the server does not start.
  NotificationServer(const DesktopUser& user, const std::map<std::string, std::string>& env, const SessionBus& bus,
                     const std::filesystem::path& dir, Kind kind = Kind::kDunst);

  // The notifications shown so far (mako: those on screen), in the order they came.
  [[nodiscard]] std::vector<ShownWith> shown() const;
  // The file the server finds for the launcher's icon.
  [[nodiscard]] std::filesystem::path launcher_icon() const;
  // Closes every notification on screen.
  void close_all() const;
  // dunst: closes every notification on screen, then tells what each one closed so far showed the
  // user: the text dunst drew (its format, summary then body, with the markup rendered), newest first.
  [[nodiscard]] std::vector<std::string> close_all_and_read() const;
  // What a click on the notification on top does: invokes its default action (`dunstctl action 0`,
  // `makoctl invoke`). Throws std::runtime_error when the server does not take the command.
  void click_top() const;

 private:
  [[nodiscard]] std::string outputs() const;
  // Runs the server's control program (dunstctl, makoctl) with `arguments`; its output. Throws
  // std::runtime_error when it fails.
  [[nodiscard]] std::string control(const std::vector<std::string>& arguments) const;
  [[nodiscard]] std::vector<ShownWith> shown_by_mako() const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  const SessionBus& bus_;
  std::filesystem::path dir_;
  Kind kind_;
  std::optional<TestProcess> server_;
};

// The text that Pango markup shows: tags left out, entities and character references decoded.
std::string rendered_markup(std::string_view markup);

}  // namespace ketrona::testing
