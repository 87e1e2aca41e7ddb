#pragma once

#include <chrono>

#include "core/panel_api.h"

namespace ketrona {

struct Context;

struct UpdateTimeouts {
  std::chrono::milliseconds query = kDownloadsTimeout;      // connecting and each wait for data
  std::chrono::milliseconds image = kImageDownloadTimeout;  // the same, not the whole transfer
};

// Asks the service for the newest version and downloads its image into the data directory when it is newer.
// Catches every failure of its own; the outcome is published through pending_update.
// Runs one at a time in the process: a second call waits for the first to finish.
void check_update(const Context& ctx, const UpdateTimeouts& timeouts = {}) noexcept;

}  // namespace ketrona
