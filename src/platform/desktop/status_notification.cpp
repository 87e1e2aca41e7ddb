#include "platform/desktop/status_notification.h"

#include <stdexcept>
#include <string>

#include "platform/os/os_profile.h"
#include "platform/system/process.h"

namespace ketrona {

void show_status_notification(Spawner& spawner, const OsProfile& profile, std::string_view message,
                              std::string_view title) {
  const RunOutcome outcome = spawner.run(
      {.argv = profile.status_notification_command(message, title), .search_path = true}, kNotificationToolDeadline);
  if (outcome.kind == RunOutcome::Kind::kTimedOut) {
    throw std::runtime_error("notification tool did not end in time");
  }
  if (outcome.exit_status != 0) {
    throw std::runtime_error("notification tool ended with status " + std::to_string(outcome.exit_status));
  }
}

}  // namespace ketrona
