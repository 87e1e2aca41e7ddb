#pragma once

#include <chrono>

#include "core/context.h"
#include "service/panel_api.h"

namespace ketrona {

struct UpdateTimeouts {
  std::chrono::milliseconds query = DOWNLOADS_TIMEOUT;       // connecting and each wait for data
  std::chrono::milliseconds image = IMAGE_DOWNLOAD_TIMEOUT;  // the same, not the whole transfer
};

// Asks the service for the newest version and downloads its image into BASE when it is newer.
// Catches every failure of its own; the outcome is published through _pending_update.
// Runs one at a time in the process: a second call waits for the first to finish.
void _check_update(const Context& ctx, const UpdateTimeouts& timeouts = {}) noexcept;

}  // namespace ketrona
