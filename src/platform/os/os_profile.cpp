#include "platform/os/os_profile.h"

#include <stdexcept>

#include "base/text.h"
#include "platform/os/applescript.h"
#include "platform/os/login_item_files.h"

namespace ketrona {
namespace {

// XDG says a relative value is to be ignored.
std::filesystem::path xdg_or(const std::filesystem::path& value, const std::filesystem::path& fallback) {
  return value.is_absolute() ? value : fallback;
}

std::filesystem::path enclosing_bundle(const std::filesystem::path& executable) {
  for (auto dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (dir.extension() == ".app") return dir;
    if (dir == dir.parent_path()) break;  // the root is its own parent
  }
  return {};
}

std::vector<std::string> osascript_command(const std::string& osascript, std::string script) {
  return {osascript, "-e", std::move(script)};
}

// Past a switch that returns for every kind: only a value cast from outside the enumerators gets here.
[[noreturn]] void unknown_kind(OsKind kind) {
  throw std::logic_error("no OS profile of kind " + std::to_string(static_cast<int>(kind)));
}

}  // namespace

std::vector<std::filesystem::path> OsProfile::data_dirs(const UserEnvironment& env) const {
  switch (kind) {
    case OsKind::kMacOs: return {env.home / "Library" / "Application Support" / "Ketrona", env.home / ".ketrona"};
    case OsKind::kLinux:
      return {xdg_or(env.xdg_data_home, env.home / ".local" / "share") / "Ketrona", env.home / ".ketrona"};
  }
  unknown_kind(kind);
}

std::filesystem::path OsProfile::login_item_path(const UserEnvironment& env) const {
  switch (kind) {
    case OsKind::kMacOs: return env.home / "Library" / "LaunchAgents" / (std::string(kAgentLabel) + ".plist");
    case OsKind::kLinux:
      return xdg_or(env.xdg_config_home, env.home / ".config") / "autostart" / (std::string(kAgentLabel) + ".desktop");
  }
  unknown_kind(kind);
}

std::vector<std::vector<std::string>> OsProfile::dialog_commands(const UserEnvironment& env, std::string_view title,
                                                                 std::string_view body) const {
  switch (kind) {
    case OsKind::kMacOs:
      return {osascript_command(osascript, "display dialog " + applescript_literal_quotes_as_apostrophes(body) +
                                               " with title " + applescript_literal_quotes_as_apostrophes(title) +
                                               " buttons {\"OK\"} default button \"OK\" with icon note")};
    case OsKind::kLinux: break;
  }
  if (!env.has_display) return {};
  std::vector<std::vector<std::string>> commands;
  for (const auto& tool : dialog_tools) {
    if (std::filesystem::path(tool).filename() == "kdialog") {
      commands.push_back({tool, "--title", std::string(title), "--msgbox", std::string(body)});
    } else {
      // zenity: "--no-markup" shows the text as it is; joined options cannot be taken for the text.
      commands.push_back(
          {tool, "--info", "--no-markup", "--title=" + std::string(title), "--text=" + std::string(body)});
    }
  }
  return commands;
}

std::vector<std::string> OsProfile::notification_command(std::string_view title, std::string_view body) const {
  switch (kind) {
    case OsKind::kMacOs:
      return osascript_command(osascript, "display notification " + applescript_literal_quotes_as_apostrophes(body) +
                                              " with title " + applescript_literal_quotes_as_apostrophes(title));
    case OsKind::kLinux:
      // "--" ends the options, so a title or body that starts with "-" is shown, not parsed. Servers that
      // offer body markup read the body as markup; the summary is plain text and shown as it comes.
      return {notify_tool, "--app-name=Ketrona", "--", std::string(title), markup_escaped(body)};
  }
  unknown_kind(kind);
}

std::vector<std::string> OsProfile::status_notification_command(std::string_view message,
                                                                std::string_view title) const {
  switch (kind) {
    case OsKind::kMacOs:
      return osascript_command(osascript, "display notification " + applescript_literal_verbatim(message) +
                                              " with title " + applescript_literal_verbatim(title));
    case OsKind::kLinux: return notification_command(title, message);
  }
  unknown_kind(kind);
}

std::vector<SpawnRequest> OsProfile::default_browser_requests(const std::string& url) const {
  std::vector<SpawnRequest> requests;
  switch (kind) {
    case OsKind::kMacOs:
      requests.push_back(
          {osascript_command(osascript, "open location " + applescript_literal_quotes_as_apostrophes(url)),
           ChildOutput::kNullDevice, true});
      break;
    case OsKind::kLinux: break;
  }
  for (const auto& tool : default_browser_tools) requests.push_back({{tool, url}, ChildOutput::kInherit, true});
  return requests;
}

std::filesystem::path OsProfile::relaunch_path(const UserEnvironment& env,
                                               const std::filesystem::path& executable) const {
  switch (kind) {
    case OsKind::kMacOs:
      if (auto bundle = enclosing_bundle(executable); !bundle.empty()) return bundle;
      return executable;
    case OsKind::kLinux: return env.appimage.empty() ? executable : std::filesystem::path(env.appimage);
  }
  unknown_kind(kind);
}

std::string OsProfile::login_item_text(std::string_view label, const std::filesystem::path& executable,
                                       const std::filesystem::path& relaunch) const {
  switch (kind) {
    case OsKind::kMacOs: return launch_agent_plist(label, agent_program_arguments(executable, relaunch));
    case OsKind::kLinux: return autostart_entry(relaunch.string());
  }
  unknown_kind(kind);
}

std::optional<std::filesystem::path> OsProfile::login_item_target(std::string_view text) const {
  std::optional<std::vector<std::string>> command;
  switch (kind) {
    // "/usr/bin/open" "-g" BUNDLE, or the executable twice: the relaunch path comes last.
    case OsKind::kMacOs:
      command = read_agent_program_arguments(text);
      if (!command || command->empty()) return std::nullopt;
      return command->back();
    case OsKind::kLinux:
      command = read_autostart_command(text);
      if (!command || command->empty()) return std::nullopt;
      return command->front();
  }
  unknown_kind(kind);
}

std::vector<std::string> OsProfile::login_item_loader_command(std::string_view verb,
                                                              const std::filesystem::path& item) const {
  if (launchctl.empty()) return {};
  return {launchctl, std::string(verb), item.string()};
}

OsProfile macos_profile() {
  OsProfile p;
  p.kind = OsKind::kMacOs;
  p.platform_tag = "mac";
  p.os_name = "macOS";
  p.browser_bins = {kChromeBin, kEdgeBin, kBraveBin};
  p.open_tool = "/usr/bin/open";
  p.osascript = "osascript";
  p.launchctl = "/bin/launchctl";
  p.update_member = "mac";
  p.update_extension = ".dmg";
  return p;
}

OsProfile linux_profile() {
  OsProfile p;
  p.kind = OsKind::kLinux;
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
