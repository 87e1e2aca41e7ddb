#pragma once

#include <chrono>

#include "core/context.h"
#include "service/panel_api.h"

namespace ketrona {

// The check itself, on the caller's thread: asks the service, stores _server_online, refreshes the
// menu and tells the result in a notification. Never throws.
void check_server_status(const Context& ctx,
                         std::chrono::milliseconds timeout = MAINTENANCE_TIMEOUT_FROM_MENU) noexcept;

// The "Check server status" menu action: runs the check on a thread of its own and returns at once.
void _check_server_now(const Context& ctx) noexcept;

}  // namespace ketrona
