#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/context.h"
#include "service/panel_api.h"

namespace ketrona {

// Shows one notification (body first, then title); may throw, which skips that notification alone.
using ShowNotification = std::function<void(const std::string& body, const std::string& title)>;

// One poll: asks the service for this device's notifications newer than _since_id, shows each,
// advances _since_id and records in _server_online whether the service answered. Does nothing while
// _machine_id is empty. Never throws.
void poll_once(const Context& ctx, const ShowNotification& show, std::chrono::milliseconds timeout = POLL_TIMEOUT) noexcept;

// The background loop: one poll, then POLL_SECONDS of pause, forever.
[[noreturn]] void _poll_notifications(const Context& ctx);

}  // namespace ketrona
