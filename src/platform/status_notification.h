#pragma once

#include <string_view>

namespace ketrona {

class Spawner;
struct OsProfile;

// Shows a status-item notification through the profile's tool and waits for it without a time limit.
// Throws std::runtime_error when it cannot be started or ends with a non-zero status.
void show_status_notification(Spawner& spawner, const OsProfile& profile, std::string_view message,
                              std::string_view title);

}  // namespace ketrona
