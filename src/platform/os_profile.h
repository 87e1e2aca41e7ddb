#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/user_environment.h"

namespace ketrona {

enum class OsKind { macos, linux };

// Where each role the launcher needs lives on one operating system. The core asks the profile and
// never names an OS tool itself; tests point the tool paths at stand-ins.
struct OsProfile {
  OsKind kind = OsKind::linux;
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
};

OsProfile macos_profile();
OsProfile linux_profile();
// The profile of the system this binary was built for.
OsProfile host_profile();

inline constexpr const char* CHROME_BIN = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";
inline constexpr const char* EDGE_BIN = "/Applications/Microsoft Edge.app/Contents/MacOS/Microsoft Edge";
inline constexpr const char* BRAVE_BIN = "/Applications/Brave Browser.app/Contents/MacOS/Brave Browser";
inline constexpr const char* AGENT_LABEL = "com.ketrona.launcher";

}  // namespace ketrona
