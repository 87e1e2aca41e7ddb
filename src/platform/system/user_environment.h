#pragma once

#include <filesystem>
#include <string>

namespace ketrona {

// What the launcher reads from the user's session: read once at start-up, so the rest stays testable.
struct UserEnvironment {
  std::filesystem::path home;
  std::filesystem::path xdg_data_home;    // empty when unset
  std::filesystem::path xdg_config_home;  // empty when unset
  std::string appimage;                   // $APPIMAGE, empty when unset
  std::string x_display;                  // $DISPLAY, empty when unset
  std::string wayland_display;            // $WAYLAND_DISPLAY, empty when unset
  std::string qt_platforms;               // $QT_QPA_PLATFORM: the toolkit platforms the user asks for
  bool has_display = false;               // an X or Wayland display is set (always true on macOS)
};

UserEnvironment read_user_environment();

}  // namespace ketrona
