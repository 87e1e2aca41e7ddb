// The desktop on macOS: the menu bar is always there, and notifications go through AppleScript.
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/system_facts.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"

namespace ketrona::doctor {

CheckResult check_tray(const DoctorContext&) { return ok("tray", "the menu bar"); }

// Ketrona.app posts through the user notification center once the user has allowed it, which only the
// app itself may ask; before that, and until its menu-bar item is up, osascript shows them.
CheckResult check_notifications(const DoctorContext& ctx) {
  const auto tool = find_program(ctx.profile.osascript);
  if (!tool) {
    return warn("notifications",
                ctx.profile.osascript + " is missing: only Ketrona's own notifications, once allowed, can be shown",
                "Allow Ketrona's notifications (System Settings, Notifications, Ketrona); osascript comes with "
                "macOS in /usr/bin.");
  }
  return ok("notifications", "Ketrona's own once allowed (System Settings, Notifications, Ketrona); else " +
                                 tool->string() + " (display notification)");
}

std::string desktop_description() { return "macOS, the menu bar"; }

// The doctor runs without the toolkit on macOS; the launcher of its build carries this one.
std::string toolkit_version() { return "Qt " KETRONA_QT_VERSION " (the launcher's, as built)"; }

}  // namespace ketrona::doctor
