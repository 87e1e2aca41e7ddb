#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/notification_server.h"
#include "desktop/session_bus.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// The mako notification server on a Wayland desktop's session bus, run as the desktop user. Every
// notification stays on screen, and `makoctl list` tells which. It takes a burst of notifications
// that dunst 1.9 on Wayland may crash on (dunst draws each before the compositor has handed its
// buffers back).
class MakoServer {
 public:
  // As NotificationServer's. Throws std::runtime_error, with what the bus and mako printed, when mako
  // does not start.
  MakoServer(const DesktopUser& user, const std::map<std::string, std::string>& env, const SessionBus& bus,
             const std::filesystem::path& dir);

  // The notifications on screen, in the order they came.
  [[nodiscard]] std::vector<ShownNotification> shown() const;

 private:
  [[nodiscard]] std::string outputs() const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  const SessionBus& bus_;
  std::filesystem::path dir_;
  std::optional<TestProcess> mako_;
};

}  // namespace ketrona::testing
