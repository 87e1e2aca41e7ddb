#pragma once

#include <chrono>

#include "core/panel_api.h"

namespace ketrona {

struct Context;

// The check itself, on the caller's thread: asks the service, stores server_online, refreshes the
// menu and tells the result in a notification. Never throws.
void check_server_status(const Context& ctx, std::chrono::milliseconds timeout = kMaintenanceTimeoutFromMenu) noexcept;

// The "Check server status" menu action: runs the check on a thread of its own and returns at once.
void check_server_now(const Context& ctx) noexcept;

}  // namespace ketrona
