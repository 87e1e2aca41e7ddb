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

// Besides its texts, what the server made of a notification: the icon file it found for it (empty: it
// showed none) and the desktop entry it was told of (empty: none).
struct ShownWith {
  ShownNotification texts;
  std::string icon, desktop_entry;
};

// The dunst notification server on a desktop's session bus, run as the desktop user on its display
// (X or Wayland), set up as Debian's own dunstrc sets it (bodies read as markup), with the launcher's
// icon installed where dunst looks for icons by name. dunst's script hook writes down every
// notification it shows. Notifications stay on screen until closed, so that a slow machine does not
// see one go before it is clicked.
class NotificationServer {
 public:
  // `env`: the desktop user's environment (HOME, DISPLAY or WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the bus
  // address); `dir`: a directory of that user's for the server's files. Throws std::runtime_error, with
  // what the bus and dunst printed, when dunst does not start.
  NotificationServer(const DesktopUser& user, const std::map<std::string, std::string>& env, const SessionBus& bus,
                     const std::filesystem::path& dir);

  // The notifications shown so far, in order.
  [[nodiscard]] std::vector<ShownWith> shown() const;
  // The file the server finds for the launcher's icon.
  [[nodiscard]] std::filesystem::path launcher_icon() const;
  // Closes every notification on screen.
  void close_all() const;
  // Closes every notification on screen, then tells what each one closed so far showed the user: the
  // text dunst drew (its format, summary then body, with the markup rendered), newest first.
  [[nodiscard]] std::vector<std::string> close_all_and_read() const;
  // What a click on the notification on top does: `dunstctl action 0` invokes its default action.
  // Throws std::runtime_error when dunst does not take the command.
  void click_top() const;

 private:
  [[nodiscard]] std::string outputs() const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  const SessionBus& bus_;
  std::filesystem::path dir_;
  std::optional<TestProcess> dunst_;
};

// The text that Pango markup shows: tags left out, entities and character references decoded.
std::string rendered_markup(std::string_view markup);

}  // namespace ketrona::testing
