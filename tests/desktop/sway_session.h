#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_user.h"
#include "desktop/tray_x_session.h"
#include "platform/desktop/png_image.h"

namespace ketrona::testing {

// A Wayland desktop: sway on its headless backend, drawing in software with no input devices. sway
// refuses to run as root, so it runs as the desktop user, in that user's runtime directory.
class SwaySession {
 public:
  // `env`: the desktop user's environment (HOME, PATH, XDG_RUNTIME_DIR); `dir`: a directory of that
  // user's for sway's configuration and output.
  SwaySession(const DesktopUser& user, std::map<std::string, std::string> env, const std::filesystem::path& dir,
              int width, int height);

  // WAYLAND_DISPLAY for its clients.
  [[nodiscard]] const std::string& display() const { return display_; }
  // The whole output as a PNG file's bytes (grim).
  [[nodiscard]] std::string screenshot_png() const;
  // The titles of the windows sway manages.
  [[nodiscard]] std::vector<std::string> window_titles() const;

 private:
  [[nodiscard]] ProcessResult run_client(const std::vector<std::string>& command) const;

  const DesktopUser& user_;
  std::map<std::string, std::string> env_;
  std::string display_;
  std::string ipc_socket_;
  std::optional<TestProcess> sway_;
};

}  // namespace ketrona::testing
