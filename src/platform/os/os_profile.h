#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/process.h"
#include "platform/system/user_environment.h"

namespace ketrona {

enum class OsKind { kMacOs, kLinux };

// Everything that differs between operating systems: where the launcher keeps its files, which tools
// it runs and how their argument vectors are built. The rest of the launcher asks the profile and never
// names an OS or a tool itself. Both profiles are built and tested on every system; tests point the
// tool paths at stand-ins.
struct OsProfile {
  OsKind kind = OsKind::kLinux;
  std::string platform_tag;  // sent at token registration
  std::string os_name;       // in the "starting." line

  std::vector<std::string> browser_bins;           // app-mode candidates, in order
  std::string open_tool;                           // opens URLs, folders and update images
  std::vector<std::string> default_browser_tools;  // last resort for a URL, tried in order (Linux)

  std::string osascript;                  // macOS dialogs and notifications, found on the search path
  std::vector<std::string> dialog_tools;  // Linux: zenity, then kdialog
  std::string notify_tool;                // Linux: notify-send
  std::string launchctl;                  // macOS login agent loader

  std::string update_member;     // member of the downloads answer naming the image
  std::string update_extension;  // file name extension of a downloaded image

  // Data directory candidates, preferred first.
  [[nodiscard]] std::vector<std::filesystem::path> data_dirs(const UserEnvironment& env) const;
  // The file whose existence means "start at login" is on.
  [[nodiscard]] std::filesystem::path login_item_path(const UserEnvironment& env) const;

  // The children that show a modal dialog with one OK button, in the order to try (each is looked up
  // on the search path); empty when this session has no way to show one.
  [[nodiscard]] std::vector<std::vector<std::string>> dialog_commands(const UserEnvironment& env,
                                                                      std::string_view title,
                                                                      std::string_view body) const;
  // The child that shows one of the launcher's own notifications (looked up on the search path).
  [[nodiscard]] std::vector<std::string> notification_command(std::string_view title, std::string_view body) const;
  // The child behind the status item's notifications, which show the text exactly.
  [[nodiscard]] std::vector<std::string> status_notification_command(std::string_view message,
                                                                     std::string_view title) const;
  // The system's own ways to a default browser, tried in order once the open tool has failed.
  [[nodiscard]] std::vector<SpawnRequest> default_browser_requests(const std::string& url) const;

  // What the login item starts. macOS: the nearest ancestor of `executable` named "*.app" (by the
  // path's own components, links not resolved), else the executable. Linux: $APPIMAGE when set, else
  // the executable.
  [[nodiscard]] std::filesystem::path relaunch_path(const UserEnvironment& env,
                                                    const std::filesystem::path& executable) const;
  // The whole text of the login item file that starts `relaunch` at login.
  // Throws std::invalid_argument for a path that the file's format cannot hold.
  [[nodiscard]] std::string login_item_text(std::string_view label, const std::filesystem::path& executable,
                                            const std::filesystem::path& relaunch) const;
  // The relaunch path that the text of a login item file starts (login_item_text's `relaunch`), or
  // nothing when the text is not one that this profile writes.
  [[nodiscard]] std::optional<std::filesystem::path> login_item_target(std::string_view text) const;
  // The loader run after the item is written ("load") or before it is deleted ("unload"); empty when
  // the system reads the item by itself.
  [[nodiscard]] std::vector<std::string> login_item_loader_command(std::string_view verb,
                                                                   const std::filesystem::path& item) const;
};

OsProfile macos_profile();
OsProfile linux_profile();
// The profile of the system this binary was built for.
OsProfile host_profile();

inline constexpr const char* kChromeBin = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
inline constexpr const char* kEdgeBin = "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge";
inline constexpr const char* kBraveBin = "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser";
inline constexpr const char* kAgentLabel = "com.ketrona.launcher";

}  // namespace ketrona
