#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.h"
#include "platform/process.h"

namespace ketrona {

class StatusItem;

// The only mutable state shared across threads. Each field is read and replaced whole; no lock spans
// two fields, because no invariant does.
struct LauncherState {
  Guarded<std::shared_ptr<ChildProcess>> _browser_process;
  Guarded<std::optional<std::string>> _pending_update;
  Guarded<std::string> _machine_id;
  std::atomic<std::int64_t> _since_id{0};
  Guarded<std::shared_ptr<StatusItem>> _tray;
  std::atomic<bool> _server_online{false};
};

}  // namespace ketrona
