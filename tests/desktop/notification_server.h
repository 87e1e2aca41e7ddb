#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

struct ShownNotification {
  std::string app, title, body;
  bool operator==(const ShownNotification&) const = default;
};

// A private session bus with the dunst notification server on it, both run as the desktop user on a
// test's display. dunst's script hook writes down every notification it shows.
class NotificationServer {
 public:
  // `env`: the desktop user's environment (HOME, DISPLAY, XDG_RUNTIME_DIR ...); `dir`: a directory of
  // that user's for the server's files.
  NotificationServer(const DesktopUser& user, std::map<std::string, std::string> env, const std::filesystem::path& dir);

  // What the launcher needs to reach this server.
  [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
  // The notifications shown so far, in order.
  [[nodiscard]] std::vector<ShownNotification> shown() const;

 private:
  std::filesystem::path dir_;
  std::string bus_address_;
  std::optional<TestProcess> bus_;
  std::optional<TestProcess> dunst_;
};

}  // namespace ketrona::testing
