#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"

namespace ketrona::testing {

// A notification as the notification server received it: dunst hands its script hook the texts as
// they came, before it reads the body as markup.
struct ShownNotification {
  std::string app, title, body;
  bool operator==(const ShownNotification&) const = default;
};

// A private session bus with the dunst notification server on it, both run as the desktop user on a
// test's display, set up as Debian's own dunstrc sets it (bodies read as markup). dunst's script hook
// writes down every notification it shows.
class NotificationServer {
 public:
  // How long a cold machine may take to start the bus and dunst (first start of each, and fontconfig
  // building its caches for a home that has none, while other tests start theirs).
  static constexpr std::chrono::seconds kStartLimit{60};

  // `env`: the desktop user's environment (HOME, DISPLAY, XDG_RUNTIME_DIR ...); `dir`: a directory of
  // that user's for the server's files. Throws std::runtime_error, with what the bus and dunst printed,
  // when they do not start.
  NotificationServer(const DesktopUser& user, std::map<std::string, std::string> env, const std::filesystem::path& dir);

  // What the launcher needs to reach this server.
  [[nodiscard]] const std::string& bus_address() const { return bus_address_; }
  // The notifications shown so far, in order.
  [[nodiscard]] std::vector<ShownNotification> shown() const;
  // Closes every notification on screen, then tells what each one closed so far showed the user: the
  // text dunst drew (its format, summary then body, with the markup rendered), newest first.
  [[nodiscard]] std::vector<std::string> close_all_and_read() const;

 private:
  // Runs a D-Bus client of the desktop user's on this bus.
  ProcessResult on_bus(const std::vector<std::string>& command) const;
  [[nodiscard]] std::string outputs() const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  std::filesystem::path dir_;
  std::string bus_address_;
  std::optional<TestProcess> bus_;
  std::optional<TestProcess> dunst_;
};

// The text that Pango markup shows: tags left out, entities and character references decoded.
std::string rendered_markup(std::string_view markup);

}  // namespace ketrona::testing
