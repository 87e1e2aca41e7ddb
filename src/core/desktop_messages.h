#pragma once

#include <functional>
#include <string_view>

namespace ketrona {

struct Context;

inline constexpr std::string_view kDefaultNotifyTitle = "Ketrona";
inline constexpr std::string_view kDeviceErrorTitle = "Ketrona \u2014 Device Error";
inline constexpr std::string_view kDeviceErrorBody = "Unable to identify this device.\n\nPlease contact support.";

// A modal dialog with one OK button; at most 120 s; falls back to "title: body\n" on standard output.
void alert(const Context& ctx, std::string_view title, std::string_view body) noexcept;

// A desktop notification through the status item, else through the profile's tool (10 s). Never fails.
// Through the status item, a click on it runs `on_click` on the main thread; with none, or through the
// tool, a click does nothing of the launcher's.
void notify(const Context& ctx, std::string_view body, std::string_view title = kDefaultNotifyTitle,
            const std::function<void()>& on_click = {}) noexcept;

}  // namespace ketrona
