#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/exact_integer.h"

namespace ketrona {

inline constexpr std::size_t kNotificationBodyLimit = 220;  // characters, not bytes

// What one notification shows: the title, or "Ketrona" when it has none; the body cut to
// kNotificationBodyLimit characters, or "" when it has none. Throws when entry is no object.
struct ShownNotification {
  std::string title;
  std::string body;
};
ShownNotification shown_notification(const nlohmann::json& entry);

// The "Notification #id: title" log message, each member as received: a string as its characters, a
// number in decimal, true and false as "True" and "False", a missing member or null as "None", a list
// or object as JSON text; each cut to kLoggedTextLimit characters. Throws when entry is no object.
std::string notification_log_message(const nlohmann::json& entry);

// The entry's id as an exact integer of any size: 0 when it has none; a number truncated toward zero;
// a decimal integer in text, white space around it allowed. Nothing when the entry is no object or its
// id cannot be read as an integer. The JSON reader holds an integer beyond 64 bits as the nearest
// double, so such a number is that double's value; the same id in text is exact.
std::optional<ExactInteger> notification_id(const nlohmann::json& entry);

}  // namespace ketrona
