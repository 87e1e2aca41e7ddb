// The desktop on macOS: the menu bar is always there, and notifications go through AppleScript.
#include "ketrona-doctor/checks.h"
#include "ketrona-doctor/system_facts.h"
#include "ketrona-doctor/wording.h"
#include "platform/os/os_profile.h"

namespace ketrona::doctor {

CheckResult check_tray(const DoctorContext&) { return ok("tray", "the menu bar"); }

CheckResult check_notifications(const DoctorContext& ctx) {
  const auto tool = find_program(ctx.profile.osascript);
  if (!tool) {
    return fail("notifications", ctx.profile.osascript + " is missing: notifications go nowhere",
                "macOS has it in /usr/bin: run the Software Update of System Settings.");
  }
  return ok("notifications", "shown with " + tool->string() + " (display notification)");
}

std::string desktop_description() { return "macOS, the menu bar"; }

// The doctor runs without the toolkit on macOS; the launcher of its build carries this one.
std::string toolkit_version() { return "Qt " KETRONA_QT_VERSION " (the launcher's, as built)"; }

}  // namespace ketrona::doctor
