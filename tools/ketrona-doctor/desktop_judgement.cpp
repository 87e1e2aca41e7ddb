#include "ketrona-doctor/desktop_judgement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "ketrona-doctor/wording.h"

namespace ketrona::doctor {
namespace {

constexpr const char* kTray = "tray";
constexpr const char* kNotifications = "notifications";

// Where each desktop keeps its tray, by a name it puts in $XDG_CURRENT_DESKTOP.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTrayHints = {{
    {"gnome",
     "GNOME Shell shows no tray by itself: install and turn on the extension \"AppIndicator and KStatusNotifierItem "
     "Support\" (Debian: gnome-shell-extension-appindicator), then log in again."},
    {"unity",
     "Install and turn on the extension \"AppIndicator and KStatusNotifierItem Support\" (Debian: "
     "gnome-shell-extension-appindicator), then log in again."},
    {"kde", "Add the \"System Tray\" widget to a panel (right-click the panel, Add Widgets)."},
    {"xfce", "Add the \"Status Tray Plugin\" to a panel (right-click the panel, Panel, Add New Items)."},
    {"mate", "Add the \"Notification Area\" to a panel (right-click the panel, Add to Panel)."},
    {"x-cinnamon", "Add the \"XApp Status Applet\" to a panel (right-click the panel, Applets)."},
    {"lxqt", "Add the \"Status Notifier\" widget to a panel (right-click the panel, Manage Widgets)."},
    {"lxde", "Add the \"System Tray\" to a panel (right-click the panel, Add / Remove Panel Items)."},
    {"budgie", "Add the \"System Tray\" applet to a panel (Budgie Desktop Settings)."},
    {"sway", "Run a bar with a tray, such as waybar with its \"tray\" module."},
    {"hyprland", "Run a bar with a tray, such as waybar with its \"tray\" module."},
    {"wlroots", "Run a bar with a tray, such as waybar with its \"tray\" module."},
    {"river", "Run a bar with a tray, such as waybar with its \"tray\" module."},
}};

constexpr std::string_view kAnyTray =
    "Start a tray host: a panel with a StatusNotifierItem tray or a notification area (waybar's tray, "
    "xfce4-panel, trayer, stalonetray).";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string tray_hint(std::string_view desktop) {
  // "ubuntu:GNOME", "Budgie:GNOME": the first name this knows decides.
  while (!desktop.empty()) {
    const std::size_t end = std::min(desktop.find(':'), desktop.size());
    const std::string name = lower(desktop.substr(0, end));
    for (const auto& [known, hint] : kTrayHints) {
      if (name == known) return std::string(hint);
    }
    desktop.remove_prefix(std::min(end + 1, desktop.size()));
  }
  return std::string(kAnyTray);
}

CheckResult judge_tray(const TraySession& session) {
  if (!session.display) {
    return warn(kTray, "cannot tell: this session has no display that the launcher could use",
                "Run ketrona-doctor in a terminal of your desktop session.");
  }
  const bool wayland = session.platform == "wayland";
  const std::string kind = wayland ? "Wayland" : "X11";
  const std::string on = " (" + (session.desktop.empty() ? kind : outside_text(session.desktop) + " on " + kind) + ")";
  if (session.hosts.status_notifier) {
    return ok(kTray, "a StatusNotifierItem host is registered on the session bus" + on);
  }
  if (session.hosts.xembed) return ok(kTray, "an XEmbed tray is on the X screen" + on);
  return fail(kTray,
              "no tray host" + on + ": no StatusNotifierItem host on the session bus, and " +
                  (wayland ? "XEmbed trays do not exist on Wayland" : "no XEmbed tray on the X screen") +
                  "; the launcher runs without its icon",
              tray_hint(session.desktop));
}

CheckResult judge_notifications(const NotificationServer& server, const std::string& tool_name,
                                const std::optional<std::filesystem::path>& tool) {
  using Presence = NotificationServer::Presence;
  std::string found;
  switch (server.presence) {
    case Presence::kNoBus:
      return fail(kNotifications, "no session bus: notifications go nowhere",
                  "Run ketrona-doctor in your desktop session; a desktop session has a session bus.");
    case Presence::kNone:
      return fail(kNotifications, "no notification server on the session bus: notifications go nowhere",
                  "Start your desktop's notification service (dunst, mako, xfce4-notifyd or notification-daemon).");
    case Presence::kSilent:
      return warn(kNotifications, "the notification server on the session bus does not answer",
                  "Restart your desktop's notification service, or log in again.");
    case Presence::kOnDemand:
      found = "no server runs yet; the session bus starts one for the first notification";
      break;
    case Presence::kRunning:
      found = outside_text(server.name + " " + server.version + " (" + server.vendor + ", protocol " +
                           server.spec_version + ")") +
              " on the session bus";
      break;
  }
  // The launcher posts to the server itself once its tray icon is up; the tool shows them before, and
  // when the server refuses one.
  if (!tool) {
    return warn(kNotifications,
                found + ", but " + tool_name + ", which shows them until the tray icon is up, is missing",
                "Install " + tool_name + " (Debian: libnotify-bin).");
  }
  return ok(kNotifications, found + "; before the tray icon is up, " + tool->string());
}

}  // namespace ketrona::doctor
