#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "platform/shutdown_request.h"

namespace ketrona {

class ChildProcess;
class StatusItem;

// The only mutable state shared across threads. Each field is read and replaced whole; no lock spans
// two fields, because no invariant does.
struct LauncherState {
  Guarded<std::shared_ptr<ChildProcess>> browser_process;
  Guarded<std::optional<std::string>> pending_update;
  Guarded<std::string> device_id;
  std::atomic<std::int64_t> since_id{0};
  Guarded<std::shared_ptr<StatusItem>> tray;
  std::atomic<bool> server_online{false};

  // Requested by a stop signal: it ends the tray loop or the wait on the browser, and the launcher
  // shuts down as after Quit.
  ShutdownRequest shutdown;

  // Held by an update check from its query to its end, so that the start-up check and manual checks
  // run one at a time. It guards no field: each field above stands alone.
  std::mutex update_check_lock;
};

}  // namespace ketrona
