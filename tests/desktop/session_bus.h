#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// How long a cold machine may take to start a desktop service (the first start of each, and
// fontconfig building its caches for a home that has none, while other tests start theirs).
inline constexpr std::chrono::seconds kDesktopStartLimit{60};

// A private session bus (dbus-daemon) run as the desktop user: the launcher, the notification server
// and a StatusNotifierItem host meet on it. Services it knows of (xfconfd) start on demand.
class SessionBus {
 public:
  // `env`: the desktop user's environment; `dir`: a directory of that user's for the daemon's output.
  // Without `starting_services`, the bus knows of no service to start on demand: a notification server
  // installed here (dunst) is no more on it than one that is not installed. Throws std::runtime_error,
  // with what the daemon printed, when it does not start.
  SessionBus(const DesktopUser& user, std::map<std::string, std::string> env, const std::filesystem::path& dir,
             bool starting_services = true);

  [[nodiscard]] const std::string& address() const { return address_; }
  // Whether `name` has an owner, asked as the desktop user without starting a service for it.
  [[nodiscard]] bool has_owner(const std::string& name) const;
  // Runs `dbus-send --session --print-reply ARGUMENTS` as the desktop user on this bus.
  [[nodiscard]] ProcessResult send(const std::vector<std::string>& arguments) const;
  // What the daemon printed.
  [[nodiscard]] std::string output() const;

 private:
  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  std::filesystem::path output_;
  std::string address_;
  std::optional<TestProcess> daemon_;
};

}  // namespace ketrona::testing
