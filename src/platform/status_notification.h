#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/os_profile.h"
#include "platform/process.h"

namespace ketrona {

// The child that shows a status-item notification: on macOS an AppleScript with its own escaping
// (backslashes doubled, then double quotes escaped), elsewhere the profile's notification tool.
std::vector<std::string> status_notification_argv(const OsProfile& profile, std::string_view message,
                                                  std::string_view title);

// Runs that child and waits for it without a time limit.
// Throws std::runtime_error when it cannot be started or ends with a non-zero status.
void show_status_notification(Spawner& spawner, const OsProfile& profile, std::string_view message,
                              std::string_view title);

}  // namespace ketrona
