#pragma once

#include <chrono>
#include <future>

#include "ketrona-doctor/check.h"
#include "ketrona-doctor/doctor_context.h"

namespace ketrona::doctor {

// The checks that look at this machine and this user only, in the order they are shown. Each says
// what it found and, unless all is well, what to do; none changes anything.

// The data directory: where it is, that it is the user's alone and writable, and whether the disk
// has room for another update image as large as the last one.
CheckResult check_data(const DoctorContext& ctx);
// The log: its size, whether this build's key reads it, and its WARN and ERROR records of the last
// 24 hours before `now`.
CheckResult check_log(const DoctorContext& ctx, std::chrono::system_clock::time_point now);
// Whether a launcher holds the single-instance guard's port, and whose it is where the system tells.
CheckResult check_instance(const DoctorContext& ctx);
// The browser the panel would open in: a Chromium-based one in its app window, else the default one.
CheckResult check_browser(const DoctorContext& ctx);
// Whether "Start at login" is on, and whether its login item starts this installation.
CheckResult check_login_item(const DoctorContext& ctx);

// The desktop: a tray host for the icon, and the notification server or tool. Main thread only: on
// Linux they ask the session bus and the display through the launcher's toolkit.
CheckResult check_tray(const DoctorContext& ctx);
CheckResult check_notifications(const DoctorContext& ctx);

}  // namespace ketrona::doctor
