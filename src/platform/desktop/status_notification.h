#pragma once

#include <chrono>
#include <string_view>

namespace ketrona {

class Spawner;
struct OsProfile;

// How long a notification tool may take before it is killed and its notification counts as not shown,
// and how long the desktop may take to take one of the launcher's own. A stuck notification daemon must
// not hold up the thread that notifies (the poller's) for good.
inline constexpr std::chrono::milliseconds kNotificationToolDeadline = std::chrono::seconds(10);

// Shows a status-item notification through the profile's tool and waits for it up to
// kNotificationToolDeadline. Throws std::runtime_error when it cannot be started, ends with a non-zero
// status or has not ended by then (it is killed).
void show_status_notification(Spawner& spawner, const OsProfile& profile, std::string_view message,
                              std::string_view title);

}  // namespace ketrona
