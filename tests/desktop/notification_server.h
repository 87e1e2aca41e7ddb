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

struct ShownNotification {
  std::string app, title, body;
  bool operator==(const ShownNotification&) const = default;
};

// The dunst notification server on a desktop's session bus, run as the desktop user on its display
// (X or Wayland). dunst's script hook writes down every notification it shows.
class NotificationServer {
 public:
  // `env`: the desktop user's environment (HOME, DISPLAY or WAYLAND_DISPLAY, XDG_RUNTIME_DIR, the
  // bus address); `dir`: a directory of that user's for the server's files.
  NotificationServer(const DesktopUser& user, const std::map<std::string, std::string>& env, const SessionBus& bus,
                     const std::filesystem::path& dir);

  // The notifications shown so far, in order.
  [[nodiscard]] std::vector<ShownNotification> shown() const;

 private:
  std::filesystem::path dir_;
  std::optional<TestProcess> dunst_;
};

}  // namespace ketrona::testing
