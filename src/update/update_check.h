#pragma once

#include <chrono>
#include <cstdint>

#include "core/panel_api.h"

namespace ketrona {

struct Context;

// The largest update image taken in, after any content coding is undone: far above any real installer,
// yet a body that never ends, or a small one that expands without end, cannot fill the user's disk.
inline constexpr std::uintmax_t kMaxImageBytes = std::uintmax_t{2} << 30;  // 2 GiB

struct UpdateLimits {
  std::chrono::milliseconds query = kDownloadsTimeout;      // connecting and each wait for data
  std::chrono::milliseconds image = kImageDownloadTimeout;  // the same, not the whole transfer
  std::uintmax_t max_image_bytes = kMaxImageBytes;
};

// Asks the service for the newest version and downloads its image into the data directory when it is
// newer; with a release key built in, only an image that key signed is kept, and one that stands
// there already, signed, is not fetched again. Catches every failure of its own; the outcome is
// published through pending_update, which only ever names a whole image. True when this check made an
// image pending.
// REQUIRES: no other check runs in the process (two would share the temporary file); update_runs.h
// sees to that.
bool check_update(const Context& ctx, const UpdateLimits& limits = {}) noexcept;

}  // namespace ketrona
