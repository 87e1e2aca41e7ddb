#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace ketrona {

inline constexpr std::string_view DEFAULT_NOTIFY_TITLE = "Ketrona";
inline constexpr std::string_view DEVICE_ERROR_TITLE = "Ketrona \u2014 Device Error";
inline constexpr std::string_view DEVICE_ERROR_BODY = "Unable to identify this device.\n\nPlease contact support.";

// Text made safe for an AppleScript string literal: '"' becomes '\'' and '\\' is doubled; a NUL byte,
// which no argument can carry, is left out.
std::string applescript_safe(std::string_view text);

// The child that shows a dialog, per profile, in the order to try; empty when this session has no way.
std::vector<std::vector<std::string>> dialog_commands(const OsProfile& profile, const UserEnvironment& env,
                                                      std::string_view title, std::string_view body);
// The child that shows a notification.
std::vector<std::string> notification_command(const OsProfile& profile, std::string_view title, std::string_view body);

// A modal dialog with one OK button; at most 120 s; falls back to "title: body\n" on standard output.
void _alert(const Context& ctx, std::string_view title, std::string_view body) noexcept;

// A desktop notification through the status item, else through the profile's tool (10 s). Never fails.
void _notify(const Context& ctx, std::string_view body, std::string_view title = DEFAULT_NOTIFY_TITLE) noexcept;

}  // namespace ketrona
