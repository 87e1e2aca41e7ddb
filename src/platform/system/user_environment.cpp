#include "platform/system/user_environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ketrona {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::filesystem::path home_directory() {
  if (auto home = variable("HOME"); !home.empty()) return home;
  // Read once, at start-up, before any other thread exists.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

}  // namespace

UserEnvironment read_user_environment() {
  UserEnvironment env;
  env.home = home_directory();
  env.xdg_data_home = variable("XDG_DATA_HOME");
  env.xdg_config_home = variable("XDG_CONFIG_HOME");
  env.appimage = variable("APPIMAGE");
  env.x_display = variable("DISPLAY");
  env.wayland_display = variable("WAYLAND_DISPLAY");
  env.qt_platforms = variable("QT_QPA_PLATFORM");
#ifdef __APPLE__
  env.has_display = true;
#else
  env.has_display = !env.x_display.empty() || !env.wayland_display.empty();
#endif
  return env;
}

}  // namespace ketrona
