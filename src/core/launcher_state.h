#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/exact_integer.h"
#include "base/guarded.h"
#include "platform/system/shutdown_request.h"

namespace ketrona {

class ChildProcess;
class StatusItem;

// The only mutable state shared across threads. Each field is read and replaced whole; no lock spans
// two fields, because no invariant does.
struct LauncherState {
  Guarded<std::shared_ptr<ChildProcess>> browser_process;
  Guarded<std::optional<std::string>> pending_update;
  Guarded<std::string> device_id;
  Guarded<ExactInteger> since_id;
  Guarded<std::shared_ptr<StatusItem>> tray;
  std::atomic<bool> server_online{false};

  // Requested by a stop signal: it ends the tray loop or the wait on the browser, and the launcher
  // shuts down as after Quit.
  ShutdownRequest shutdown;

  // Whether an update check runs, so that one runs at a time, and whether the user asked for one
  // meanwhile. It guards no field above: each stands alone.
  struct UpdateCheckTurn {
    std::mutex mutex;
    bool running = false;
    bool outcome_asked = false;  // tell the user how the running check ended
  } update_turn;
};

}  // namespace ketrona
