#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// A private session bus (dbus-daemon) run as the desktop user: the launcher, the notification server
// and a StatusNotifierItem host meet on it. Services it knows of (xfconfd) start on demand.
class SessionBus {
 public:
  // `env`: the desktop user's environment; `dir`: a directory of that user's for the daemon's output.
  SessionBus(const DesktopUser& user, std::map<std::string, std::string> env, const std::filesystem::path& dir);

  [[nodiscard]] const std::string& address() const { return address_; }
  // Whether `name` has an owner, asked as the desktop user without starting a service for it.
  [[nodiscard]] bool has_owner(const std::string& name) const;

 private:
  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  std::string address_;
  std::optional<TestProcess> daemon_;
};

}  // namespace ketrona::testing
