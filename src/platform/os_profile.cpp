#include "platform/os_profile.h"

namespace ketrona {
namespace {

// XDG says a relative value is to be ignored.
std::filesystem::path xdg_or(const std::filesystem::path& value, const std::filesystem::path& fallback) {
  return value.is_absolute() ? value : fallback;
}

}  // namespace

std::vector<std::filesystem::path> OsProfile::data_dirs(const UserEnvironment& env) const {
  if (kind == OsKind::macos) {
    return {env.home / "Library" / "Application Support" / "Ketrona", env.home / ".ketrona"};
  }
  return {xdg_or(env.xdg_data_home, env.home / ".local" / "share") / "Ketrona", env.home / ".ketrona"};
}

std::filesystem::path OsProfile::login_item_path(const UserEnvironment& env) const {
  if (kind == OsKind::macos) {
    return env.home / "Library" / "LaunchAgents" / (std::string(AGENT_LABEL) + ".plist");
  }
  return xdg_or(env.xdg_config_home, env.home / ".config") / "autostart" / (std::string(AGENT_LABEL) + ".desktop");
}

OsProfile macos_profile() {
  OsProfile p;
  p.kind = OsKind::macos;
  p.platform_tag = "mac";
  p.os_name = "macOS";
  p.browser_bins = {CHROME_BIN, EDGE_BIN, BRAVE_BIN};
  p.open_tool = "/usr/bin/open";
  p.osascript = "osascript";
  p.launchctl = "/bin/launchctl";
  p.update_member = "mac";
  p.update_extension = ".dmg";
  return p;
}

OsProfile linux_profile() {
  OsProfile p;
  p.kind = OsKind::linux;
  p.platform_tag = "linux";
  p.os_name = "Linux";
  p.browser_bins = {"/usr/bin/google-chrome", "/usr/bin/microsoft-edge", "/usr/bin/brave-browser", "/usr/bin/chromium",
                    "/usr/bin/chromium-browser"};
  p.open_tool = "/usr/bin/xdg-open";
  p.default_browser_tools = {"x-www-browser", "sensible-browser"};
  p.dialog_tools = {"zenity", "kdialog"};
  p.notify_tool = "notify-send";
  p.update_member = "linux";
  p.update_extension = ".deb";
  return p;
}

OsProfile host_profile() {
#ifdef __APPLE__
  return macos_profile();
#else
  return linux_profile();
#endif
}

}  // namespace ketrona
